// Rollups: one Aggregate per grouping set over its own copy of the input, reshaped to the same
// columns and united, each row marked by "$rolled" with a bit per rolled-up column.
#include <algorithm>

#include <fmt/format.h>

#include <vorel/odata/error_builders.hpp>

#include "lower/apply.hpp"
#include "lower/lower_errors.hpp"
#include "lower/nav_joins.hpp"
#include "lower/predicate.hpp"
#include "lower/set_source.hpp"

namespace vorel::odata::lower {

namespace {

// Grouping sets as one kept level per rollup, most detailed first, the first rollup varying slowest.
Result<std::vector<std::vector<std::size_t>>> grouping_sets(const std::vector<RollupInput::Range>& ranges) {
  std::vector<std::vector<std::size_t>> sets{{}};
  for (const auto& range : ranges) {
    const std::size_t columns = range.end - range.start;
    const std::size_t lowest = range.all ? 0 : 1;
    std::vector<std::vector<std::size_t>> next;
    for (const auto& set : sets) {
      for (std::size_t level = columns + 1; level-- > lowest;) {
        auto longer = set;
        longer.push_back(level);
        next.push_back(std::move(longer));
      }
    }
    sets = std::move(next);
    if (sets.size() > max_grouping_sets) {
      return std::unexpected(
          ODataError(400, "QueryTooExpensive",
                     fmt::format("$apply: the rollups produce more than {} levels", max_grouping_sets))
              .with_target("$apply")
              .with_option("$apply"));
    }
  }
  return sets;
}

// A copy of a measure whose expressions are its own.
Result<ir::Measure> copy_measure(ir::ExprArena& arena, const ir::Measure& measure) {
  ir::Measure copy = measure;
  if (measure.arg) {
    VOREL_LOWER_EXPR(arg, arena.copy(*measure.arg));
    copy.arg = arg;
  }
  for (auto& key : copy.order) {
    VOREL_LOWER_EXPR(expr, arena.copy(key.expr));
    key.expr = expr;
  }
  return copy;
}

}  // namespace

Result<ScopedNode> lower_rollup(LoweringContext& context, const catalog::EntitySet& scope, ir::PlanId input,
                                RollupInput rollup) {
  if (rollup.rolled.size() > max_rollup_columns) {
    return std::unexpected(apply_invalid_query("rollup names too many properties"));
  }
  auto sets = grouping_sets(rollup.ranges);
  if (!sets) return std::unexpected(std::move(sets.error()));
  // Every grouping set copies the input, so the joined columns must be in it first.
  if (auto joined = join_scope_navigations(context); !joined) return std::unexpected(std::move(joined.error()));
  context.scope.reset();

  auto& plan = context.plan;
  auto& arena = plan.exprs();
  std::vector<ir::PlanId> branches;
  std::optional<ir::PlanId> first_copy;
  for (const auto& levels : *sets) {
    std::vector<bool> kept(rollup.rolled.size(), false);
    std::int64_t mask = 0;
    for (std::size_t r = 0; r < rollup.ranges.size(); ++r) {
      const auto& range = rollup.ranges[r];
      for (std::size_t i = range.start; i < range.end; ++i) kept[i] = i - range.start < levels[r];
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (!kept[i]) mask |= std::int64_t(1) << i;
    }
    VOREL_LOWER_PLAN(copy, plan.copy_subtree(input));
    if (!first_copy) first_copy = copy;
    std::vector<ir::KeyExpr> keys;
    for (std::size_t i = 0; i < rollup.grouping.size() + rollup.rolled.size(); ++i) {
      const bool grouping = i < rollup.grouping.size();
      if (!grouping && !kept[i - rollup.grouping.size()]) continue;
      const auto& column = grouping ? rollup.grouping[i] : rollup.rolled[i - rollup.grouping.size()];
      auto key = group_key_for_column(context, scope, column);
      if (!key) return std::unexpected(std::move(key.error()));
      keys.push_back(std::move(*key));
    }
    std::vector<ir::Measure> measures;
    for (const auto& measure : rollup.measures) {
      auto copied = copy_measure(arena, measure);
      if (!copied) return std::unexpected(std::move(copied.error()));
      measures.push_back(std::move(*copied));
    }
    VOREL_LOWER_PLAN(aggregate, plan.add(ir::AggregateNode{std::move(keys), std::move(measures), copy}));

    std::vector<ir::NamedExpr> columns;
    for (const auto& column : rollup.grouping) {
      auto ref = add_column_ref(arena, column.name);
      if (!ref) return std::unexpected(std::move(ref.error()));
      columns.push_back({column.name, *ref});
    }
    for (std::size_t i = 0; i < rollup.rolled.size(); ++i) {
      const auto& column = rollup.rolled[i];
      const ir::IrType type = ir::IrType::of(column.type.scalar_type());
      ir::ExprId value{};
      if (!kept[i]) {
        VOREL_LOWER_EXPR(null_value, arena.add(ir::LiteralExpr{ir::Value::null()}));
        value = null_value;
      } else if (!rollup.declared_not_null[i]) {
        auto ref = add_column_ref(arena, column.name);
        if (!ref) return std::unexpected(std::move(ref.error()));
        value = *ref;
      } else {
        // A column declared not null is spelled nullable, so that every branch agrees.
        auto tested = add_column_ref(arena, column.name);
        if (!tested) return std::unexpected(std::move(tested.error()));
        VOREL_LOWER_EXPR(is_null, arena.add(ir::IsNullExpr{*tested}));
        VOREL_LOWER_EXPR(present, arena.add(ir::NotExpr{is_null}));
        auto ref = add_column_ref(arena, column.name);
        if (!ref) return std::unexpected(std::move(ref.error()));
        VOREL_LOWER_EXPR(wrapped, arena.add(ir::CaseExpr{{ir::CaseArm{present, *ref}}}));
        value = wrapped;
      }
      VOREL_LOWER_EXPR(cast, arena.add(ir::CastExpr{value, type, std::nullopt}));
      columns.push_back({column.name, cast});
    }
    for (const auto& column : rollup.aliases) {
      auto ref = add_column_ref(arena, column.name);
      if (!ref) return std::unexpected(std::move(ref.error()));
      columns.push_back({column.name, *ref});
    }
    VOREL_LOWER_EXPR(marker, arena.add(ir::LiteralExpr{ir::Value::int64(mask)}));
    columns.push_back({ir::SharedText("$rolled"), marker});
    VOREL_LOWER_PLAN(project, plan.add(ir::ProjectNode{std::move(columns), aggregate}));
    branches.push_back(project);
  }
  VOREL_LOWER_PLAN(united, plan.add(ir::UnionNode{std::move(branches)}));
  // The input is left behind unread: the request's first read is the one of the first grouping set.
  if (context.first_source && first_copy) {
    const auto left_behind = plan.subtree_ids(input);
    if (std::find(left_behind.begin(), left_behind.end(), *context.first_source) != left_behind.end()) {
      ir::PlanId at = *first_copy;
      while (plan.node(at).kind() != ir::PlanKind::scan && !plan.node(at).children().empty()) {
        at = plan.node(at).children().front();
      }
      context.first_source = at;
    }
  }

  auto derived = catalog::EntitySet::make(scope.name, scope.database);
  std::vector<ir::SharedText> rolled_names;
  for (const auto& column : rollup.grouping) derived.keys.push_back(column.name);
  for (const auto& column : rollup.rolled) {
    derived.keys.push_back(column.name);
    rolled_names.push_back(column.name);
  }
  derived.keys.emplace_back("$rolled");
  for (auto* list : {&rollup.grouping, &rollup.rolled}) {
    for (const auto& column : *list) {
      if (column.type.kind != catalog::EdmKind::string) continue;
      if (auto entry = find_column_collation(context, scope, column.name.view())) {
        entry->property = column.name;
        derived.collation_overrides.push_back(std::move(*entry));
      }
    }
  }
  for (auto* list : {&rollup.grouping, &rollup.rolled, &rollup.aliases}) {
    for (auto& column : *list) derived.properties.push_back(std::move(column));
  }
  derived.properties.push_back(catalog::make_rolled_property(catalog::EdmType::of(catalog::EdmKind::int64)));
  context.rollup_columns = std::move(rolled_names);
  return ScopedNode{united, std::move(derived)};
}

}  // namespace vorel::odata::lower
