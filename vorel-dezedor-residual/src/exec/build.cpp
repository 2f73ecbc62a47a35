// Operator construction by plan kind, the leaf cursors and the streaming operators without a
// file of their own: Union, Filter, Project and Count.
#include <algorithm>

#include <fmt/format.h>

#include <vorel/ir/expr.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/eval.hpp>
#include <vorel/residual/operator.hpp>
#include <vorel/residual/write_steps.hpp>

#include "exec/operators.hpp"
#include "exec/scan_order.hpp"
#include "exec/semi_lookup.hpp"

namespace vorel::residual {

Result<void> RowOperator::finish(ResidualContext&) { return {}; }

std::optional<std::uint64_t> RowOperator::skip_rest(ResidualContext&) { return std::nullopt; }

std::string node_text(ir::PlanId node) { return fmt::format("plan#{}", ir::index(node)); }

std::string_view kind_name(ir::PlanKind kind) {
  static constexpr std::string_view names[] = {
      "Scan", "Native", "Values", "Input", "Filter", "Project", "Join", "Expand", "Aggregate", "Window", "Union",
      "Search", "Sort", "Page", "Count", "Traverse", "Insert", "Update", "Delete", "Upsert", "Invoke", "Check",
      "Batch"};
  return names[std::size_t(kind)];
}

const std::vector<std::uint8_t>& key_codes(const ResidualProgram& program, ir::PlanId node) {
  static const std::vector<std::uint8_t> none;
  const auto found = program.tables.key_collations.find(node);
  return found == program.tables.key_collations.end() ? none : found->second;
}

namespace {

std::string input_text(std::uint32_t input) { return fmt::format("input#{}", input); }

// A Filter's predicate tested by the cursor under it: only the columns it reads are decoded
// from a stored row, the rest of the row only once it passes.
struct CursorFilter {
  SharedProgram program;
  ir::ExprId predicate{};
  const std::vector<std::uint64_t>* columns = nullptr;
};

class RowsCursor final : public RowOperator {
 public:
  using NestedCounts = std::shared_ptr<const std::unordered_map<std::uint64_t, std::vector<ExpandCount>>>;
  RowsCursor(SharedRows rows, std::shared_ptr<const std::vector<std::uint64_t>> selection, NestedCounts counts,
             std::optional<CursorFilter> filter = std::nullopt)
      : rows_(std::move(rows)), selection_(std::move(selection)), counts_(std::move(counts)), filter_(std::move(filter)) {}

  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    std::uint64_t number;
    for (;;) {
      if (auto ticked = ctx.tick(); !ticked) return std::unexpected(std::move(ticked.error()));
      if (selection_) {
        if (position_ >= selection_->size()) return std::optional<ExecRow>();
        number = (*selection_)[position_++];
      } else {
        number = position_++;
      }
      if (number >= rows_->size()) {
        position_ = selection_ ? selection_->size() : rows_->size();
        return std::optional<ExecRow>();
      }
      if (!filter_) break;
      auto passed = passes(std::size_t(number), ctx);
      if (!passed) return std::unexpected(std::move(passed.error()));
      if (*passed) break;
    }
    ExecRow row;
    rows_->read(std::size_t(number), row.values);
    if (counts_) {
      if (const auto found = counts_->find(number); found != counts_->end()) {
        row.extras = std::make_unique<RowExtras>(RowExtras{found->second, std::nullopt});
      }
    }
    return std::optional<ExecRow>(std::move(row));
  }

  std::optional<std::uint64_t> skip_rest(ResidualContext&) override {
    if (filter_) return std::nullopt;
    const std::uint64_t end = selection_ ? selection_->size() : rows_->size();
    std::uint64_t rest = end > position_ ? end - position_ : 0;
    if (selection_ && rest > 0) {
      // As in next(), the first selected position past the end of the rows ends the walk.
      const auto from = selection_->begin() + std::ptrdiff_t(position_);
      const auto stop = std::find_if(from, selection_->end(), [&](std::uint64_t number) { return number >= rows_->size(); });
      rest = std::uint64_t(stop - from);
    }
    position_ = end;
    return rest;
  }

 private:
  // Evaluates the filter over row `number`, decoding a stored row's read columns only.
  Result<bool> passes(std::size_t number, ResidualContext& ctx) {
    EvalScope scope(*filter_->program);
    EvalRow over;
    if (const Row* unpacked = rows_->find_unpacked(number)) {
      over = EvalRow::of(*unpacked);
    } else {
      const PackedRow& packed = (*rows_->packed())[number];
      if (scratch_.size() != packed.width()) scratch_.assign(packed.width(), ir::Value::null());
      for (const std::uint64_t column : *filter_->columns) {
        if (column < scratch_.size()) scratch_[std::size_t(column)] = packed.value(std::size_t(column));
      }
      over = EvalRow::of(scratch_);
    }
    auto value = eval_expr(scope, filter_->predicate, over, ctx);
    if (!value) return std::unexpected(std::move(value.error()));
    auto truth = truth_value(*value);
    if (!truth) return std::unexpected(std::move(truth.error()));
    return truth->value_or(false);
  }

  SharedRows rows_;
  std::shared_ptr<const std::vector<std::uint64_t>> selection_;
  NestedCounts counts_;
  std::optional<CursorFilter> filter_;
  Row scratch_;  // the read columns of the stored row under test; the others stay null
  std::uint64_t position_ = 0;
};

class StreamedCursor final : public RowOperator {
 public:
  StreamedCursor(std::uint32_t input, ir::PlanId node) : input_(input), node_(node) {}
  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    if (auto ticked = ctx.tick(); !ticked) return std::unexpected(std::move(ticked.error()));
    auto row = pull_streamed(ctx, input_, node_);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<ExecRow>();
    return std::optional<ExecRow>(ExecRow{std::move(**row), nullptr});
  }

 private:
  std::uint32_t input_;
  ir::PlanId node_;
};

class UnionOperator final : public RowOperator {
 public:
  UnionOperator(SharedProgram program, std::vector<ir::PlanId> inputs, Selections selections)
      : program_(std::move(program)), inputs_(std::move(inputs)), selections_(std::move(selections)) {}

  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    for (;;) {
      if (current_) {
        auto row = current_->next(ctx);
        if (!row || *row) return row;
        current_.reset();
      }
      if (next_input_ >= inputs_.size()) return std::optional<ExecRow>();
      auto built = build_operator(program_, inputs_[next_input_++], selections_, ctx);
      if (!built) return std::unexpected(std::move(built.error()));
      current_ = std::move(*built);
    }
  }

 private:
  SharedProgram program_;
  std::vector<ir::PlanId> inputs_;
  Selections selections_;
  std::size_t next_input_ = 0;
  OperatorPtr current_;
};

class FilterOperator final : public RowOperator {
 public:
  FilterOperator(SharedProgram program, OperatorPtr input, ir::ExprId predicate)
      : program_(std::move(program)), input_(std::move(input)), predicate_(predicate) {}

  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    EvalScope scope(*program_);
    for (;;) {
      auto row = input_->next(ctx);
      if (!row || !*row) return row;
      auto value = eval_expr(scope, predicate_, EvalRow::of((*row)->values), ctx);
      if (!value) return std::unexpected(std::move(value.error()));
      auto truth = truth_value(*value);
      if (!truth) return std::unexpected(std::move(truth.error()));
      if (truth->value_or(false)) return row;
    }
  }
  Result<void> finish(ResidualContext& ctx) override { return input_->finish(ctx); }

 private:
  SharedProgram program_;
  OperatorPtr input_;
  ir::ExprId predicate_;
};

class ProjectOperator final : public RowOperator {
 public:
  ProjectOperator(SharedProgram program, OperatorPtr input, std::vector<ir::ExprId> outputs)
      : program_(std::move(program)), input_(std::move(input)), outputs_(std::move(outputs)) {}

  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    auto row = input_->next(ctx);
    if (!row || !*row) return row;
    EvalScope scope(*program_);
    ExecRow out{Row(), std::move((*row)->extras)};
    out.values.reserve(outputs_.size());
    const EvalRow over = EvalRow::of((*row)->values);
    for (const ir::ExprId output : outputs_) {
      auto value = eval_expr(scope, output, over, ctx);
      if (!value) return std::unexpected(std::move(value.error()));
      out.values.push_back(std::move(*value));
    }
    return std::optional<ExecRow>(std::move(out));
  }
  Result<void> finish(ResidualContext& ctx) override { return input_->finish(ctx); }

 private:
  SharedProgram program_;
  OperatorPtr input_;
  std::vector<ir::ExprId> outputs_;
};

class CountOperator final : public RowOperator {
 public:
  CountOperator(OperatorPtr input, ir::PlanId node, bool exact) : input_(std::move(input)), node_(node), exact_(exact) {}

  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    if (done_) return std::optional<ExecRow>();
    auto row = input_->next(ctx);
    if (!row) return row;
    if (*row) {
      ++passed_;
      return row;
    }
    done_ = true;
    if (exact_) ctx.counts.insert_or_assign(node_, passed_);
    return row;
  }

  Result<void> finish(ResidualContext& ctx) override {
    if (!exact_ || done_) return {};
    if (const auto rest = input_->skip_rest(ctx)) {
      passed_ += *rest;
      done_ = true;
      ctx.counts.insert_or_assign(node_, passed_);
      return {};
    }
    for (;;) {
      auto row = next(ctx);
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) return {};
    }
  }

 private:
  OperatorPtr input_;
  ir::PlanId node_;
  bool exact_;
  bool done_ = false;
  std::uint64_t passed_ = 0;
};

Result<OperatorPtr> build_values(const SharedProgram& program, ir::PlanId id, const ir::ValuesNode& node,
                                 ResidualContext& ctx) {
  std::vector<Row> rows;
  rows.reserve(node.rows.size());
  EvalScope scope(*program);
  for (const auto& cells : node.rows) {
    Row row;
    const std::size_t width = std::min(cells.size(), node.columns.size());
    row.reserve(width);
    for (std::size_t i = 0; i < width; ++i) {
      auto value = eval_expr(scope, cells[i], EvalRow::none(), ctx);
      if (!value) return std::unexpected(std::move(value.error()));
      auto fitted = fit_to_column_type(std::move(*value), node.columns[i].type);
      if (!fitted) return std::unexpected(std::move(fitted.error()));
      row.push_back(std::move(*fitted));
    }
    rows.push_back(std::move(row));
  }
  if (auto charged = ctx.charge_rows(rows.size(), fmt::format("rows of Values {}", node_text(id))); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  return make_rows_cursor(std::make_shared<const RowList>(std::move(rows)));
}

std::shared_ptr<const std::vector<std::uint64_t>> selection_of(const Selections& selections, ir::PlanId node) {
  for (const RowSelection& selection : selections) {
    if (selection.leaf == node) return selection.positions ? selection.positions
                                                           : std::make_shared<const std::vector<std::uint64_t>>();
  }
  return nullptr;
}

Result<OperatorPtr> build_leaf_cursor(const SharedProgram& program, ir::PlanId id, const Selections& selections,
                                      ResidualContext& ctx, std::optional<CursorFilter> filter = std::nullopt) {
  auto rows = node_rows(ctx, *program, id);
  if (!rows) return std::unexpected(std::move(rows.error()));
  RowsCursor::NestedCounts counts;
  if (const auto* input = program->plan.node(id).get_if<ir::InputNode>()) {
    if (const auto found = ctx.inputs.find(input->slot); found != ctx.inputs.end()) counts = found->second.nested_counts;
  }
  return OperatorPtr(
      std::make_unique<RowsCursor>(std::move(*rows), selection_of(selections, id), std::move(counts), std::move(filter)));
}

template <class Make>
Result<OperatorPtr> over_input(const SharedProgram& program, ir::PlanId input, const Selections& selections,
                               ResidualContext& ctx, Make make) {
  auto built = build_operator(program, input, selections, ctx);
  if (!built) return built;
  return make(std::move(*built));
}

}  // namespace

OperatorPtr make_rows_cursor(SharedRows rows) { return std::make_unique<RowsCursor>(std::move(rows), nullptr, nullptr); }

Result<SharedRows> node_rows(ResidualContext& ctx, const ResidualProgram& program, ir::PlanId id) {
  if (const auto cached = ctx.rows_cache.find(id); cached != ctx.rows_cache.end()) return cached->second;
  const ir::PlanNode& node = program.plan.node(id);
  if (const auto* scan = node.get_if<ir::ScanNode>()) {
    if (!ctx.row_provider) {
      return std::unexpected(Error::internal(id, "the run has no row provider"));
    }
    auto provided = ctx.row_provider->scan_rows(scan->source);
    if (!provided) return std::unexpected(std::move(provided.error()));
    if (provided->copied) {
      const std::string holder =
          fmt::format("rows of {}@{} copied in", scan->source.set.view(), scan->source.database.view());
      if (auto charged = ctx.charge_rows(provided->rows->size(), holder); !charged) {
        return std::unexpected(std::move(charged.error()));
      }
    }
    ctx.rows_cache.insert_or_assign(id, provided->rows);
    return std::move(provided->rows);
  }
  if (const auto* input = node.get_if<ir::InputNode>()) {
    if (ctx.streamed.contains(input->slot)) {
      return std::unexpected(
          Error::internal(id, fmt::format("{} is streamed and cannot be read as a whole", input_text(input->slot))));
    }
    const auto bound = ctx.inputs.find(input->slot);
    if (bound == ctx.inputs.end()) {
      return std::unexpected(Error::internal(id, fmt::format("no rows bound to {}", input_text(input->slot))));
    }
    ctx.rows_cache.insert_or_assign(id, bound->second.rows);
    return bound->second.rows;
  }
  return std::unexpected(Error::internal(id, fmt::format("{} is not a row source", kind_name(node.kind()))));
}

Result<std::uint64_t> column_position(const ResidualProgram& program, ir::PlanId node, std::string_view name) {
  const ir::ColumnList& columns = program.tables.row_type(node);
  if (columns) {
    for (std::size_t i = 0; i < columns->size(); ++i) {
      if ((*columns)[i].name.view() == name) return std::uint64_t(i);
    }
  }
  return std::unexpected(Error::internal(node, fmt::format("no column `{}`", name)));
}

Result<OperatorPtr> build_operator(const SharedProgram& program, ir::PlanId id, const Selections& selections,
                                   ResidualContext& ctx) {
  const ir::PlanNode& node = program->plan.node(id);
  if (node.kind() != ir::PlanKind::scan && node.kind() != ir::PlanKind::input) {
    // A correlation leaf that is no row source (a Union, a Join) was run once and its rows kept;
    // under a selection its cursor replays the selected ones.
    if (auto selection = selection_of(selections, id)) {
      const auto kept = ctx.rows_cache.find(id);
      if (kept == ctx.rows_cache.end()) {
        return std::unexpected(Error::internal(id, fmt::format("{} is not a row source", kind_name(node.kind()))));
      }
      return OperatorPtr(std::make_unique<RowsCursor>(kept->second, std::move(selection), nullptr));
    }
  }
  switch (node.kind()) {
    case ir::PlanKind::scan: return build_leaf_cursor(program, id, selections, ctx);
    case ir::PlanKind::native: {
      const auto& source = node.get_if<ir::NativeNode>()->source;
      return std::unexpected(Error::unsupported(
          fmt::format("native source {}@{}: the residual executor cannot run a backend's native query",
                      source.set.view(), source.database.view())));
    }
    case ir::PlanKind::values: return build_values(program, id, *node.get_if<ir::ValuesNode>(), ctx);
    case ir::PlanKind::input: {
      const std::uint32_t slot = node.get_if<ir::InputNode>()->slot;
      const auto streamed = ctx.streamed.find(slot);
      if (streamed == ctx.streamed.end()) return build_leaf_cursor(program, id, selections, ctx);
      const std::string twice = fmt::format("streamed {} opened twice or under a correlation", input_text(slot));
      if (streamed->second.opened) return std::unexpected(Error::internal(id, twice));
      streamed->second.opened = true;
      for (const RowSelection& selection : selections) {
        if (selection.leaf == id) return std::unexpected(Error::internal(id, twice));
      }
      return OperatorPtr(std::make_unique<StreamedCursor>(slot, id));
    }
    case ir::PlanKind::filter: {
      const auto& filter = *node.get_if<ir::FilterNode>();
      std::optional<Selections> keyed;
      if (const auto lookup = program->key_lookups.find(id); lookup != program->key_lookups.end()) {
        auto found = select_by_key(*program, lookup->second, selections, ctx);
        if (!found) return std::unexpected(std::move(found.error()));
        keyed = std::move(*found);
      }
      if (!keyed) {
        if (const auto semi = program->semi_lookups.find(id); semi != program->semi_lookups.end()) {
          auto found = select_by_semi_join(program, filter.input, semi->second, selections, ctx);
          if (!found) return std::unexpected(std::move(found.error()));
          keyed = std::move(*found);
        }
      }
      const Selections& reading = keyed ? *keyed : selections;
      if (const auto read = program->filter_columns.find(id); read != program->filter_columns.end()) {
        return build_leaf_cursor(program, filter.input, reading, ctx, CursorFilter{program, filter.predicate, &read->second});
      }
      return over_input(program, filter.input, reading, ctx, [&](OperatorPtr input) {
        return OperatorPtr(std::make_unique<FilterOperator>(program, std::move(input), filter.predicate));
      });
    }
    case ir::PlanKind::project: {
      const auto& project = *node.get_if<ir::ProjectNode>();
      std::vector<ir::ExprId> outputs;
      for (const auto& column : project.columns) outputs.push_back(column.expr);
      return over_input(program, project.input, selections, ctx, [&](OperatorPtr input) {
        return OperatorPtr(std::make_unique<ProjectOperator>(program, std::move(input), std::move(outputs)));
      });
    }
    case ir::PlanKind::join: return build_join(program, id, selections, ctx);
    case ir::PlanKind::expand: return build_expand(program, id, selections, ctx);
    case ir::PlanKind::aggregate:
      return over_input(program, node.get_if<ir::AggregateNode>()->input, selections, ctx,
                        [&](OperatorPtr input) { return make_aggregate(program, id, std::move(input)); });
    case ir::PlanKind::window:
      return over_input(program, node.get_if<ir::WindowNode>()->input, selections, ctx,
                        [&](OperatorPtr input) { return make_window(program, id, std::move(input)); });
    case ir::PlanKind::union_:
      return OperatorPtr(std::make_unique<UnionOperator>(program, node.get_if<ir::UnionNode>()->inputs, selections));
    case ir::PlanKind::search: return build_search(program, id, selections, ctx);
    case ir::PlanKind::sort: return build_sort(program, id, selections, ctx, std::nullopt);
    case ir::PlanKind::page: return build_page(program, id, selections, ctx);
    case ir::PlanKind::count: {
      const auto& count = *node.get_if<ir::CountNode>();
      return over_input(program, count.input, selections, ctx, [&](OperatorPtr input) {
        return OperatorPtr(std::make_unique<CountOperator>(std::move(input), id, count.mode == ir::CountMode::exact));
      });
    }
    case ir::PlanKind::traverse: return walk_hierarchy(program, id, selections, ctx);
    case ir::PlanKind::invoke:
      return std::unexpected(Error::unsupported(fmt::format("Invoke of `{}`: the residual executor has no action registry",
                                                            node.get_if<ir::InvokeNode>()->operation.view())));
    default:
      return std::unexpected(Error::internal(id, fmt::format("{} cannot be read as rows", kind_name(node.kind()))));
  }
}

}  // namespace vorel::residual
