// Window: partitions its input, orders each partition and appends the window functions' values
// to every row; rows leave in arrival order.
#include <fmt/format.h>

#include <vorel/residual/accumulator.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/eval.hpp>
#include <vorel/residual/key_index.hpp>

#include "exec/operators.hpp"

namespace vorel::residual {
namespace {

class WindowOperator final : public RowOperator {
 public:
  WindowOperator(SharedProgram program, ir::PlanId node, OperatorPtr input)
      : program_(std::move(program)), node_(node), input_(std::move(input)) {}

  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    if (input_) {
      OperatorPtr input = std::move(input_);
      if (auto done = compute(ctx, *input); !done) {
        rows_.clear();
        return std::unexpected(std::move(done.error()));
      }
    }
    if (cursor_ >= rows_.size()) return std::optional<ExecRow>();
    ctx.release_rows(1);
    if (charged_ > 0) --charged_;
    return std::optional<ExecRow>(std::move(rows_[cursor_++]));
  }

  Result<void> finish(ResidualContext& ctx) override {
    if (input_) return input_->finish(ctx);
    return {};
  }

 private:
  struct Entry {
    std::vector<ir::Value> order_keys;
    std::vector<ir::Value> arguments;
    std::size_t position = 0;
  };

  Result<void> compute(ResidualContext& ctx, RowOperator& input) {
    const auto& node = *program_->plan.node(node_).get_if<ir::WindowNode>();
    const std::vector<std::uint8_t>& partition_codes = key_codes(*program_, node_);
    std::vector<std::uint8_t> order_codes;
    for (const auto& key : node.order) order_codes.push_back(program_->tables.collation_of(key.expr));
    const std::vector<KeyOrder> orders = key_orders(node.order, order_codes);
    const std::string holder = fmt::format("rows buffered by Window {}", node_text(node_));
    EvalScope scope(*program_);

    std::vector<ExecRow> buffered;
    std::vector<std::vector<Entry>> partitions;
    KeyListIndex index;
    KeyList key;
    for (;;) {
      auto row = input.next(ctx);
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) break;
      if (auto charged = ctx.charge_rows(1, holder); !charged) return charged;
      ++charged_;
      const EvalRow over = EvalRow::of((*row)->values);
      key.clear();
      for (std::size_t k = 0; k < node.partition.size(); ++k) {
        auto value = eval_expr(scope, node.partition[k].expr, over, ctx);
        if (!value) return std::unexpected(std::move(value.error()));
        auto form = key_of_value(*value, code_at(partition_codes, k), false, true);
        if (!form) return std::unexpected(std::move(form.error()));
        key.push_back(std::move(**form));
      }
      Entry entry;
      entry.position = buffered.size();
      entry.order_keys.reserve(node.order.size());
      for (const auto& order : node.order) {
        auto value = eval_expr(scope, order.expr, over, ctx);
        if (!value) return std::unexpected(std::move(value.error()));
        entry.order_keys.push_back(std::move(*value));
      }
      entry.arguments.reserve(node.functions.size());
      for (const auto& function : node.functions) {
        if (!function.arg) {
          entry.arguments.emplace_back();
          continue;
        }
        auto value = eval_expr(scope, *function.arg, over, ctx);
        if (!value) return std::unexpected(std::move(value.error()));
        entry.arguments.push_back(std::move(*value));
      }
      const std::uint32_t partition = index.insert(key).first;
      if (partition == partitions.size()) partitions.emplace_back();
      partitions[partition].push_back(std::move(entry));
      buffered.push_back(std::move(**row));
    }

    std::vector<std::vector<ir::Value>> appended(buffered.size());
    for (auto& values : appended) values.reserve(node.functions.size());
    std::vector<std::size_t> peer_start;  // per sorted entry: where its peer group starts
    std::vector<std::size_t> peer_end;
    for (std::vector<Entry>& entries : partitions) {
      if (auto sorted = sort_by_key_rows(
              entries, [](const Entry& entry) { return std::span<const ir::Value>(entry.order_keys); }, orders);
          !sorted) {
        return sorted;
      }
      const std::size_t n = entries.size();
      peer_start.assign(n, 0);
      peer_end.assign(n, n);
      std::vector<std::uint64_t> dense(n, 1);
      std::size_t start = 0;
      std::uint64_t group_number = 1;
      for (std::size_t i = 1; i <= n; ++i) {
        bool boundary = i == n;
        if (!boundary && !orders.empty()) {
          auto order = compare_key_rows(entries[i - 1].order_keys, entries[i].order_keys, orders);
          if (!order) return std::unexpected(std::move(order.error()));
          boundary = *order != PartialOrdering::equal;
        }
        if (boundary) {
          for (std::size_t j = start; j < i; ++j) {
            peer_start[j] = start;
            peer_end[j] = i;
            dense[j] = group_number;
          }
          ++group_number;
          start = i;
        }
      }
      for (std::size_t f = 0; f < node.functions.size(); ++f) {
        const ir::WindowItem& function = node.functions[f];
        switch (function.func.kind) {
          case ir::WindowFn::Kind::row_number:
            for (std::size_t i = 0; i < n; ++i) appended[entries[i].position].push_back(ir::Value::int64(std::int64_t(i + 1)));
            break;
          case ir::WindowFn::Kind::rank:
            for (std::size_t i = 0; i < n; ++i) {
              appended[entries[i].position].push_back(ir::Value::int64(std::int64_t(peer_start[i] + 1)));
            }
            break;
          case ir::WindowFn::Kind::dense_rank:
            for (std::size_t i = 0; i < n; ++i) appended[entries[i].position].push_back(ir::Value::int64(std::int64_t(dense[i])));
            break;
          case ir::WindowFn::Kind::lag:
          case ir::WindowFn::Kind::lead: {
            const std::uint64_t k = function.func.offset;
            const bool lag = function.func.kind == ir::WindowFn::Kind::lag;
            for (std::size_t i = 0; i < n; ++i) {
              std::optional<std::size_t> from;
              if (lag && i >= k) from = i - k;
              if (!lag && k < n - i) from = i + k;
              appended[entries[i].position].push_back(from ? entries[*from].arguments[f] : ir::Value::null());
            }
            break;
          }
          case ir::WindowFn::Kind::aggregate: {
            Accumulator accumulator(function.func.measure, 255, function.arg.has_value(), false);
            accumulator.keep_running_state_only();
            std::size_t i = 0;
            while (i < n) {
              const std::size_t end = peer_end[i];
              for (std::size_t j = i; j < end; ++j) {
                if (auto added = accumulator.add(entries[j].arguments[f], {}); !added) return added;
              }
              auto value = accumulator.result({});
              if (!value) return std::unexpected(std::move(value.error()));
              for (std::size_t j = i; j < end; ++j) appended[entries[j].position].push_back(*value);
              i = end;
            }
            break;
          }
        }
      }
    }
    for (std::size_t i = 0; i < buffered.size(); ++i) {
      for (ir::Value& value : appended[i]) buffered[i].values.push_back(std::move(value));
    }
    rows_ = std::move(buffered);
    return {};
  }

  SharedProgram program_;
  ir::PlanId node_;
  OperatorPtr input_;
  std::vector<ExecRow> rows_;
  std::size_t cursor_ = 0;
  std::uint64_t charged_ = 0;
};

}  // namespace

OperatorPtr make_window(const SharedProgram& program, ir::PlanId node, OperatorPtr input) {
  return std::make_unique<WindowOperator>(program, node, std::move(input));
}

}  // namespace vorel::residual
