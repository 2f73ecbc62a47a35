// Per-parent work a semi-join consumer takes over: a page of each parent's rows, or their count.
#include "semi_join_parts.hpp"

#include <algorithm>
#include <limits>

namespace vorel::planner {

using namespace semi;

Result<PlanId> semi::apply_trim(ir::Plan& plan, PlanId top, const std::vector<SemiJoinKey>& keys, const SemiJoinTrim& trim) {
  ir::ExprArena& exprs = plan.exprs();
  auto field = [&](const SharedText& name) -> Result<ExprId> {
    auto id = exprs.add(ir::FieldExpr{ir::FieldRef{std::nullopt, {name}}});
    if (!id) return std::unexpected(expr_build(id.error()));
    return *id;
  };
  auto add = [&](ir::PlanNode node) -> Result<PlanId> {
    auto id = plan.add(std::move(node));
    if (!id) return std::unexpected(plan_build(id.error()));
    return *id;
  };
  switch (trim.kind) {
    case SemiJoinTrim::Kind::none: return top;
    case SemiJoinTrim::Kind::count: {
      ir::AggregateNode aggregate;
      aggregate.input = top;
      for (const SemiJoinKey& key : keys) {
        auto path = field(key.consumer_name);
        if (!path) return std::unexpected(std::move(path.error()));
        aggregate.groups.push_back(ir::KeyExpr{key.collation, key.consumer_name, *path});
      }
      ir::Measure count;
      count.func.kind = ir::MeasureFn::Kind::count;
      count.name = trim.count_name;
      aggregate.measures.push_back(std::move(count));
      return add(std::move(aggregate));
    }
    case SemiJoinTrim::Kind::window: break;
  }
  auto sort_keys = [&]() -> Result<std::vector<ir::SortKey>> {
    std::vector<ir::SortKey> keys_out;
    for (const SemiJoinTrim::Key& key : trim.sort_keys) {
      auto path = field(key.column);
      if (!path) return std::unexpected(std::move(path.error()));
      keys_out.push_back(ir::SortKey{key.collation, *path, key.direction, key.nulls});
    }
    return keys_out;
  };
  ir::WindowNode window;
  window.input = top;
  for (const SemiJoinKey& key : keys) {
    auto path = field(key.consumer_name);
    if (!path) return std::unexpected(std::move(path.error()));
    window.partition.push_back(ir::PartitionKey{key.collation, *path});
  }
  auto order = sort_keys();
  if (!order) return std::unexpected(std::move(order.error()));
  window.order = std::move(*order);
  window.functions.push_back(ir::WindowItem{ir::WindowFn{ir::WindowFn::Kind::row_number}, std::nullopt, row_number_name()});
  auto current = add(std::move(window));
  if (!current) return current;
  auto bound = [&](ir::CompareOp op, std::int64_t value) -> Result<PlanId> {
    auto number = field(row_number_name());
    if (!number) return std::unexpected(std::move(number.error()));
    auto literal = exprs.add(ir::LiteralExpr{ir::Value::int64(value)});
    if (!literal) return std::unexpected(expr_build(literal.error()));
    auto compare = exprs.add(ir::CompareExpr{op, *number, *literal, std::nullopt});
    if (!compare) return std::unexpected(expr_build(compare.error()));
    return add(ir::FilterNode{*current, *compare});
  };
  const auto [skip, take] = *trim.page;
  if (skip > 0) {
    current = bound(ir::CompareOp::gt, skip);
    if (!current) return current;
  }
  const std::int64_t last = take > std::numeric_limits<std::int64_t>::max() - skip ? std::numeric_limits<std::int64_t>::max() : skip + take;
  current = bound(ir::CompareOp::le, last);
  if (!current) return current;
  auto again = sort_keys();
  if (!again) return std::unexpected(std::move(again.error()));
  current = add(ir::SortNode{std::move(*again), *current});
  if (!current) return current;
  ir::ProjectNode project;
  project.input = *current;
  for (const SharedText& name : trim.kept_columns) {
    auto path = field(name);
    if (!path) return std::unexpected(std::move(path.error()));
    project.columns.push_back({name, *path});
  }
  return add(std::move(project));
}

SemiJoinTrim Emitter::per_parent(const OpenFragment& open, PlanId top, std::uint32_t consumer) const {
  const ir::Plan& local = open.plan;
  auto reads_consumer = [&](PlanId id) -> const ir::InputNode* {
    const auto* input = local.node(id).get_if<ir::InputNode>();
    if (input == nullptr || input->slot >= open.bindings.size()) return nullptr;
    const ir::Binding& binding = open.bindings[input->slot];
    return binding.kind == ir::BindingKind::input && binding.from == consumer ? input : nullptr;
  };
  auto literal = [&](ExprId id) -> std::optional<std::int64_t> {
    const auto* value = local.exprs().node(id).get_if<ir::LiteralExpr>();
    const auto* number = value != nullptr ? value->value.get_if<std::int64_t>() : nullptr;
    if (number == nullptr || *number < 0) return std::nullopt;
    return *number;
  };
  // A page of each parent's rows in order becomes a row number per parent in the consumer.
  auto window_trim = [&](PlanId sort_id, PlanId page_id, std::pair<std::int64_t, std::int64_t> page) -> SemiJoinTrim {
    const auto* sort = local.node(sort_id).get_if<ir::SortNode>();
    if (sort == nullptr) return {};
    const ir::InputNode* input = reads_consumer(sort->input);
    if (input == nullptr) return {};
    SemiJoinTrim trim;
    for (const ir::SortKey& key : sort->keys) {
      auto column = passed_column(local.exprs(), key.expr);
      if (!column) return {};
      // A key under a collation the consumer's database lacks would need the row number to
      // travel with the rows; such pages stay in the residual executor.
      if (key.collation && key.collation->name.kind == ir::CollationName::Kind::named) return {};
      trim.sort_keys.push_back({*column, key.collation, key.direction, key.nulls});
    }
    const auto origin = origins_.find({open.index, ir::index(sort_id)});
    if (origin == origins_.end() || analysis_.placement(PlanId(origin->second)).kind != PlacementKind::on_backend) return {};
    trim.kind = SemiJoinTrim::Kind::window;
    trim.page = page;
    for (const ir::ColumnDecl& column : input->columns) trim.kept_columns.push_back(column.name);
    trim.sort = sort_id;
    trim.page_node = page_id;
    trim.input = sort->input;
    return trim;
  };

  PlanId at = top;
  bool nested_expansion = false;
  for (;;) {
    const PlanNode& node = local.node(at);
    if (const auto* project = node.get_if<ir::ProjectNode>()) {
      at = project->input;
    } else if (const auto* count = node.get_if<ir::CountNode>(); count && count->mode == ir::CountMode::none) {
      at = count->input;
    } else if (const auto* expand = node.get_if<ir::ExpandNode>()) {
      nested_expansion = true;
      at = expand->input;
    } else {
      break;
    }
  }
  (void)nested_expansion;  // only a trim that carries row numbers cares, and none is built here
  const PlanNode& decider = local.node(at);
  if (const auto* page = decider.get_if<ir::PageNode>()) {
    const auto* offset = std::get_if<ir::OffsetPaging>(&page->paging);
    if (offset == nullptr || !offset->take) return {};
    const auto skip = literal(offset->skip);
    const auto take = literal(*offset->take);
    if (!skip || !take) return {};
    return window_trim(page->input, at, {*skip, *take});
  }
  if (const auto* aggregate = decider.get_if<ir::AggregateNode>(); aggregate && at == top) {
    if (!aggregate->groups.empty() || aggregate->measures.size() != 1) return {};
    const ir::Measure& measure = aggregate->measures.front();
    if (measure.func.kind != ir::MeasureFn::Kind::count || measure.arg || measure.filter || measure.distinct ||
        !measure.order.empty()) {
      return {};
    }
    if (reads_consumer(aggregate->input) == nullptr) return {};
    SemiJoinTrim trim;
    trim.kind = SemiJoinTrim::Kind::count;
    trim.count_name = measure.name;
    trim.aggregate = at;
    trim.input = aggregate->input;
    return trim;
  }
  return {};
}

Result<PlanId> Emitter::count_per_parent(OpenFragment& open, const SemiJoinTrim& trim, const std::vector<SemiJoinKey>& keys) {
  // The consumer returns one row per parent key with its count; the residual side sums the
  // counts of the rows matching each parent, 0 where there are none.
  ir::Plan& local = open.plan;
  ir::InputNode widened = *local.node(trim.input).get_if<ir::InputNode>();
  std::vector<ir::ColumnDecl> columns;
  for (const SemiJoinKey& key : keys) {
    const ir::ColumnDecl* existing = column_named(widened, key.consumer_name.view());
    if (existing != nullptr) {
      columns.push_back(*existing);
    } else {
      ir::ColumnDecl column = key.column;
      column.name = key.consumer_name;
      column.collation.reset();
      columns.push_back(std::move(column));
    }
  }
  columns.push_back(ir::ColumnDecl{ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)), std::nullopt, trim.count_name, 0});
  widened.columns = std::move(columns);
  if (auto replaced = local.replace(trim.input, std::move(widened)); !replaced) return std::unexpected(plan_build(replaced.error()));

  ir::ExprArena& exprs = local.exprs();
  auto field = [&](SharedText name) { return exprs.add(ir::FieldExpr{ir::FieldRef{std::nullopt, {std::move(name)}}}); };
  const SharedText sum_name(std::string_view("\0sum", 4));
  auto counted = field(trim.count_name);
  if (!counted) return std::unexpected(expr_build(counted.error()));
  ir::Measure sum;
  sum.func.kind = ir::MeasureFn::Kind::sum;
  sum.arg = *counted;
  sum.name = sum_name;
  if (auto replaced = local.replace(trim.aggregate, ir::AggregateNode{{}, {sum}, trim.input}); !replaced) {
    return std::unexpected(plan_build(replaced.error()));
  }
  auto tested = field(sum_name);
  auto is_null = tested ? exprs.add(ir::IsNullExpr{*tested}) : tested;
  auto zero = exprs.add(ir::LiteralExpr{ir::Value::int64(0)});
  auto always = exprs.add(ir::LiteralExpr{ir::Value::boolean(true)});
  auto total = field(sum_name);
  for (const auto* part : {&tested, &is_null, &zero, &always, &total}) {
    if (!*part) return std::unexpected(expr_build(part->error()));
  }
  auto choice = exprs.add(ir::CaseExpr{{ir::CaseArm{*is_null, *zero}, ir::CaseArm{*always, *total}}});
  if (!choice) return std::unexpected(expr_build(choice.error()));
  auto project = local.add(ir::ProjectNode{{ir::NamedExpr{trim.count_name, *choice}}, trim.aggregate});
  if (!project) return std::unexpected(plan_build(project.error()));
  return *project;
}

}  // namespace vorel::planner
