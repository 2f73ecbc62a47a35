// Sort (full, or top-N under an offset page) and Page (offset or keyset).
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include <vorel/residual/compare.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/eval.hpp>

#include "exec/operators.hpp"
#include "exec/scan_order.hpp"

namespace vorel::residual {
namespace {

std::vector<KeyOrder> sort_orders(const ResidualProgram& program, const std::vector<ir::SortKey>& keys) {
  std::vector<std::uint8_t> codes;
  codes.reserve(keys.size());
  for (const auto& key : keys) codes.push_back(program.tables.collation_of(key.expr));
  return key_orders(keys, codes);
}

class SortOperator final : public RowOperator {
 public:
  SortOperator(SharedProgram program, ir::PlanId node, OperatorPtr input, std::optional<std::uint64_t> limit)
      : program_(std::move(program)), node_(node), input_(std::move(input)), limit_(limit) {
    const auto& sort = *program_->plan.node(node_).get_if<ir::SortNode>();
    keys_ = &sort.keys;
    orders_ = sort_orders(*program_, sort.keys);
    keep_keys_ = program_->key_keeping_sorts.contains(node_);
  }

  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    if (input_) {
      OperatorPtr input = std::move(input_);
      if (auto filled = fill(ctx, *input); !filled) {
        rows_.clear();
        key_values_.clear();
        return std::unexpected(std::move(filled.error()));
      }
    }
    if (cursor_ >= rows_.size()) return std::optional<ExecRow>();
    const std::size_t at = cursor_++;
    ExecRow& row = rows_[at];
    ctx.release_rows(1);
    if (keep_keys_) {
      if (!row.extras) row.extras = std::make_unique<RowExtras>();
      const std::size_t width = keys_->size();
      auto first = key_values_.begin() + std::ptrdiff_t(at * width);
      row.extras->sort_keys = std::vector<ir::Value>(std::make_move_iterator(first),
                                                     std::make_move_iterator(first + std::ptrdiff_t(width)));
    }
    return std::optional<ExecRow>(std::move(row));
  }

  Result<void> finish(ResidualContext& ctx) override {
    if (input_) return input_->finish(ctx);
    return {};
  }

 private:
  // Sorts the buffered rows by their key rows, which sit side by side in one flat list; only
  // row numbers move during the sort.
  Result<void> sort_buffer() {
    const std::size_t width = keys_->size();
    std::vector<std::uint32_t> order(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::uint32_t(i);
    if (auto fast = sort_by_integer_first_key(order, width); !fast) {
      auto sorted = sort_by_key_rows(
          order,
          [&](std::uint32_t i) { return std::span<const ir::Value>(key_values_.data() + std::size_t(i) * width, width); },
          orders_);
      if (!sorted) return sorted;
    } else if (!*fast) {
      return std::unexpected(std::move(fast->error()));
    }
    std::vector<ExecRow> rows;
    std::vector<ir::Value> keys;
    rows.reserve(rows_.size());
    keys.reserve(key_values_.size());
    for (const std::uint32_t i : order) {
      rows.push_back(std::move(rows_[i]));
      for (std::size_t k = 0; k < width; ++k) keys.push_back(std::move(key_values_[std::size_t(i) * width + k]));
    }
    rows_ = std::move(rows);
    key_values_ = std::move(keys);
    return {};
  }

  // When every value of the first key is an integer or null, sorts by that key held inline next
  // to the row number (no pointer chasing during the sort), the other keys breaking ties. Answers
  // nothing when the first key does not qualify; otherwise the outcome of the sort.
  std::optional<Result<void>> sort_by_integer_first_key(std::vector<std::uint32_t>& order, std::size_t width) {
    if (width == 0 || order.size() < 2) return std::nullopt;
    struct Item {
      std::int64_t value;
      bool null;
      std::uint32_t row;
    };
    std::vector<Item> items;
    items.reserve(order.size());
    for (const std::uint32_t i : order) {
      const ir::Value& key = key_values_[std::size_t(i) * width];
      if (key.is_null()) {
        items.push_back(Item{0, true, i});
      } else if (const auto* n = key.get_if<std::int64_t>()) {
        items.push_back(Item{*n, false, i});
      } else {
        return std::nullopt;
      }
    }
    const KeyOrder first = orders_[0];
    const std::span<const KeyOrder> rest = std::span<const KeyOrder>(orders_).subspan(1);
    std::optional<Error> error;
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
      if (a.null != b.null) return a.null != first.nulls_last;
      if (!a.null && a.value != b.value) return first.descending ? a.value > b.value : a.value < b.value;
      if (rest.empty()) return false;
      auto tie = compare_key_rows(std::span<const ir::Value>(key_values_.data() + std::size_t(a.row) * width + 1, width - 1),
                                  std::span<const ir::Value>(key_values_.data() + std::size_t(b.row) * width + 1, width - 1),
                                  rest);
      if (!tie) {
        if (!error) error = std::move(tie.error());
        return false;
      }
      return *tie == PartialOrdering::less;
    });
    if (error) return Result<void>(std::unexpected(std::move(*error)));
    for (std::size_t i = 0; i < items.size(); ++i) order[i] = items[i].row;
    return Result<void>();
  }

  // Keeps the first n rows and lets the others go.
  void cut(ResidualContext& ctx, std::uint64_t n) {
    if (rows_.size() <= n) return;
    ctx.release_rows(rows_.size() - n);
    rows_.resize(std::size_t(n));
    key_values_.resize(std::size_t(n) * keys_->size());
  }

  Result<void> fill(ResidualContext& ctx, RowOperator& input) {
    const std::string holder = fmt::format("rows buffered by Sort {}", node_text(node_));
    EvalScope scope(*program_);
    std::uint64_t bound = 0;
    if (limit_) bound = std::max<std::uint64_t>(*limit_ > std::numeric_limits<std::uint64_t>::max() / 2
                                                    ? std::numeric_limits<std::uint64_t>::max()
                                                    : 2 * *limit_,
                                                1);
    for (;;) {
      auto row = input.next(ctx);
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) break;
      if (auto charged = ctx.charge_rows(1, holder); !charged) return charged;
      const EvalRow over = EvalRow::of((*row)->values);
      for (const auto& key : *keys_) {
        auto value = eval_expr(scope, key.expr, over, ctx);
        if (!value) return std::unexpected(std::move(value.error()));
        key_values_.push_back(std::move(*value));
      }
      rows_.push_back(std::move(**row));
      if (limit_ && rows_.size() >= bound) {
        if (auto sorted = sort_buffer(); !sorted) return sorted;
        cut(ctx, *limit_);
      }
    }
    if (auto sorted = sort_buffer(); !sorted) return sorted;
    if (limit_) cut(ctx, *limit_);
    return {};
  }

  SharedProgram program_;
  ir::PlanId node_;
  OperatorPtr input_;
  std::optional<std::uint64_t> limit_;
  const std::vector<ir::SortKey>* keys_ = nullptr;
  std::vector<KeyOrder> orders_;
  bool keep_keys_ = false;
  std::vector<ExecRow> rows_;
  std::vector<ir::Value> key_values_;  // the key row of row i at i * number of keys
  std::size_t cursor_ = 0;
};

// A Sort whose input already arrives in its order: rows pass straight on, carrying their key
// values when a keyset page reads them.
class InOrderSortOperator final : public RowOperator {
 public:
  InOrderSortOperator(SharedProgram program, ir::PlanId node, OperatorPtr input)
      : program_(std::move(program)), input_(std::move(input)) {
    keys_ = &program_->plan.node(node).get_if<ir::SortNode>()->keys;
    keep_keys_ = program_->key_keeping_sorts.contains(node);
  }

  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    auto row = input_->next(ctx);
    if (!row || !*row || !keep_keys_) return row;
    EvalScope scope(*program_);
    const EvalRow over = EvalRow::of((*row)->values);
    std::vector<ir::Value> values;
    values.reserve(keys_->size());
    for (const auto& key : *keys_) {
      auto value = eval_expr(scope, key.expr, over, ctx);
      if (!value) return std::unexpected(std::move(value.error()));
      values.push_back(std::move(*value));
    }
    if (!(*row)->extras) (*row)->extras = std::make_unique<RowExtras>();
    (*row)->extras->sort_keys = std::move(values);
    return row;
  }

  Result<void> finish(ResidualContext& ctx) override { return input_->finish(ctx); }
  std::optional<std::uint64_t> skip_rest(ResidualContext& ctx) override { return input_->skip_rest(ctx); }

 private:
  SharedProgram program_;
  OperatorPtr input_;
  const std::vector<ir::SortKey>* keys_ = nullptr;
  bool keep_keys_ = false;
};

Result<std::uint64_t> page_bound(const ir::Value& value, std::string_view name) {
  if (value.is_null()) return std::unexpected(Error::evaluation(fmt::format("page {} is null", name)));
  if (const auto* n = value.get_if<std::int64_t>()) {
    if (*n < 0) return std::unexpected(Error::evaluation(fmt::format("page {} {} is negative", name, *n)));
    return std::uint64_t(*n);
  }
  return std::unexpected(Error::evaluation(fmt::format("page {} is {}", name, value_type_name(value))));
}

class PageOperator final : public RowOperator {
 public:
  struct Setup {
    std::optional<std::uint64_t> take;
    std::uint64_t skip = 0;
    std::optional<std::vector<ir::Value>> token;
    std::optional<ir::PlanId> token_sort;
    std::vector<KeyOrder> token_orders;
    bool finish_at_take = false;
  };
  PageOperator(SharedProgram program, OperatorPtr input, Setup setup)
      : program_(std::move(program)), input_(std::move(input)), setup_(std::move(setup)) {}

  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    for (;;) {
      if (done_) return std::optional<ExecRow>();
      if (setup_.take && emitted_ >= *setup_.take) {
        done_ = true;
        if (setup_.finish_at_take) {
          if (auto finished = input_->finish(ctx); !finished) return std::unexpected(std::move(finished.error()));
        }
        return std::optional<ExecRow>();
      }
      auto row = input_->next(ctx);
      if (!row) return row;
      if (!*row) {
        done_ = true;
        return row;
      }
      if (setup_.token && setup_.token_sort && !past_token_) {
        const ir::PlanId sort = *setup_.token_sort;
        const RowExtras* extras = (*row)->extras.get();
        if (!extras || !extras->sort_keys) return std::unexpected(Error::internal(sort, "sorted row without its keys"));
        if (program_->plan.node(sort).kind() != ir::PlanKind::sort) return std::unexpected(Error::internal(sort, "not a Sort"));
        auto order = compare_key_rows(*extras->sort_keys, *setup_.token, setup_.token_orders);
        if (!order) return std::unexpected(std::move(order.error()));
        if (*order != PartialOrdering::greater) continue;
        past_token_ = true;
      }
      if (skipped_ < setup_.skip) {
        ++skipped_;
        continue;
      }
      ++emitted_;
      return row;
    }
  }

  Result<void> finish(ResidualContext& ctx) override {
    done_ = true;
    return input_->finish(ctx);
  }

 private:
  SharedProgram program_;
  OperatorPtr input_;
  Setup setup_;
  std::uint64_t skipped_ = 0;
  std::uint64_t emitted_ = 0;
  bool past_token_ = false;
  bool done_ = false;
};

}  // namespace

Result<OperatorPtr> build_sort(const SharedProgram& program, ir::PlanId node, const Selections& selections,
                               ResidualContext& ctx, std::optional<std::uint64_t> limit) {
  if (const auto order = program->ordered_sorts.find(node); order != program->ordered_sorts.end()) {
    auto in_order = select_in_order(*program, order->second, selections, ctx);
    if (!in_order) return std::unexpected(std::move(in_order.error()));
    if (*in_order) {
      auto input = build_operator(program, program->plan.node(node).get_if<ir::SortNode>()->input, **in_order, ctx);
      if (!input) return input;
      return OperatorPtr(std::make_unique<InOrderSortOperator>(program, node, std::move(*input)));
    }
  }
  auto input = build_operator(program, program->plan.node(node).get_if<ir::SortNode>()->input, selections, ctx);
  if (!input) return input;
  return OperatorPtr(std::make_unique<SortOperator>(program, node, std::move(*input), limit));
}

Result<OperatorPtr> build_page(const SharedProgram& program, ir::PlanId node, const Selections& selections,
                               ResidualContext& ctx) {
  const auto& page = *program->plan.node(node).get_if<ir::PageNode>();
  EvalScope scope(*program);
  const auto bound = [&](ir::ExprId expr, std::string_view name) -> Result<std::uint64_t> {
    auto value = eval_expr(scope, expr, EvalRow::none(), ctx);
    if (!value) return std::unexpected(std::move(value.error()));
    return page_bound(*value, name);
  };
  PageOperator::Setup setup;
  const auto* offset = std::get_if<ir::OffsetPaging>(&page.paging);
  if (offset) {
    auto skip = bound(offset->skip, "skip");
    if (!skip) return std::unexpected(std::move(skip.error()));
    setup.skip = *skip;
    if (offset->take) {
      auto take = bound(*offset->take, "take");
      if (!take) return std::unexpected(std::move(take.error()));
      setup.take = *take;
    }
  } else {
    const auto& token = std::get<ir::TokenPaging>(page.paging);
    auto take = bound(token.take, "take");
    if (!take) return std::unexpected(std::move(take.error()));
    setup.take = *take;
    if (token.after) {
      std::vector<ir::Value> values;
      for (const ir::ExprId expr : *token.after) {
        auto value = eval_expr(scope, expr, EvalRow::none(), ctx);
        if (!value) return std::unexpected(std::move(value.error()));
        values.push_back(std::move(*value));
      }
      setup.token = std::move(values);
    }
  }
  if (const auto sort = program->keyset_sorts.find(node); sort != program->keyset_sorts.end()) {
    const auto* sort_node = program->plan.node(sort->second).get_if<ir::SortNode>();
    if (!sort_node) return std::unexpected(Error::internal(node, "token sort is not a Sort"));
    setup.token_sort = sort->second;
    setup.token_orders = sort_orders(*program, sort_node->keys);
  }
  Result<OperatorPtr> input = std::unexpected(Error::internal(node, "unbuilt"));
  if (offset && setup.take && program->plan.node(page.input).kind() == ir::PlanKind::sort) {
    const std::uint64_t limit =
        setup.skip > std::numeric_limits<std::uint64_t>::max() - *setup.take ? std::numeric_limits<std::uint64_t>::max()
                                                                             : setup.skip + *setup.take;
    input = build_sort(program, page.input, selections, ctx, limit);
  } else {
    input = build_operator(program, page.input, selections, ctx);
  }
  if (!input) return input;
  setup.finish_at_take = program->counted_pages.contains(node);
  return OperatorPtr(std::make_unique<PageOperator>(program, std::move(*input), std::move(setup)));
}

}  // namespace vorel::residual
