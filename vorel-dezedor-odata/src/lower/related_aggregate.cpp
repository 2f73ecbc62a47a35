// Related aggregates inside computed properties: an Aggregate over the rows of a direct
// collection navigation, grouped by the navigation's keys and joined to the outer rows.
#include <fmt/format.h>

#include "lower/apply.hpp"
#include "lower/lower_errors.hpp"
#include "lower/nav_joins.hpp"
#include "lower/predicate.hpp"
#include "lower/set_source.hpp"

namespace vorel::odata::lower {

namespace {

using odata_query::AggregateMethod;

// The collation a String measure over one plain column of the related set reads.
std::optional<ir::Collation> related_property_collation(const LoweringContext& context, const catalog::EntitySet& set,
                                                        ir::ExprId value) {
  const auto* field = context.plan.exprs().node(value).get_if<ir::FieldExpr>();
  if (field == nullptr || field->field.var || field->field.path.size() != 1) return std::nullopt;
  auto entry = find_column_collation(context, set, field->field.path.front().view());
  if (!entry) return std::nullopt;
  return ir::Collation{.name = {.kind = ir::CollationName::Kind::named, .name = entry->collation},
                       .case_mode = ir::CaseMode::sensitive};
}

}  // namespace

Result<ReadRestrictions> lower_related_aggregate(LoweringContext& context, const catalog::EntitySet& scope,
                                                 std::string_view option, std::string_view text,
                                                 const odata_query::RelatedAggregate& aggregate, bool entity_rows) {
  const auto refuse_grouped = [] {
    return std::unexpected(not_implemented("related aggregates require entity rows before grouping"));
  };
  // Grouped rows have no navigations: say why rather than that the navigation is unknown.
  if (!entity_rows) return refuse_grouped();
  const auto* navigation = catalog::find_navigation_by_name(scope.navigations, aggregate.navigation);
  if (navigation == nullptr) {
    return std::unexpected(
        invalid_query(fmt::format("{}: `{}` must name a direct collection navigation", option, aggregate.navigation))
            .with_option(std::string(option)));
  }
  if (!navigation->many || navigation->link) {
    return std::unexpected(not_implemented(
        fmt::format("{}: related aggregates require a direct one-to-many navigation; `{}` is unsupported", option,
                    aggregate.navigation))
                               .with_option(std::string(option)));
  }
  if (!context.scope || !(context.scope->set.name == scope.name)) return refuse_grouped();
  const auto& target = set_in_slot(context, navigation->target_slot);
  auto pairs = navigation_key_pairs(context, scope, *navigation, target.properties, false);
  if (!pairs) return std::unexpected(std::move(pairs.error()));
  auto source = lower_set_source(context, target);
  if (!source) return std::unexpected(std::move(source.error()));

  auto& arena = context.plan.exprs();
  ReadRestrictions flags;
  ir::PlanId rows = *source;
  LoweredMeasure lowered;
  {
    ScopeGuard guard(context, LoweringScope{.set = target, .source = *source});
    for (const auto& expr : {aggregate.value, aggregate.predicate}) {
      if (!expr) continue;
      if (auto checked = check_lambda_variable(arena, *expr, aggregate.variable, aggregate.navigation, option);
          !checked) {
        return std::unexpected(std::move(checked.error()));
      }
      if (auto done = rebind_lambda_variable(arena, *expr, aggregate.variable); !done) {
        return std::unexpected(std::move(done.error()));
      }
      if (auto checked = check_lambda_depth(context, *expr, option); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
      note_read_restrictions(context, target, *expr, flags);
      context.calculation_expressions.push_back(*expr);
    }
    if (aggregate.predicate) {
      if (auto lowered_filter = lower_predicate(context, target, *aggregate.predicate, text, option); !lowered_filter) {
        return std::unexpected(std::move(lowered_filter.error()));
      }
      if (auto checked = check_filter_restrictions(context, target, *aggregate.predicate); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
      VOREL_LOWER_PLAN(filtered, context.plan.add(ir::FilterNode{rows, *aggregate.predicate}));
      rows = filtered;
    }
    const ir::SharedText value_name("$v");
    if (aggregate.value) {
      if (auto done = lower_lambdas(context, target, *aggregate.value, text, option); !done) {
        return std::unexpected(std::move(done.error()));
      }
      if (auto done = lower_collations(context, target, *aggregate.value); !done) {
        return std::unexpected(std::move(done.error()));
      }
      auto measure = lower_aggregate_measure(context, target, text, value_name, *aggregate.value, aggregate.method);
      if (!measure) return std::unexpected(std::move(measure.error()));
      lowered = std::move(*measure);
    } else {
      lowered.measure.func.kind = ir::MeasureFn::Kind::count;
      lowered.measure.name = value_name;
      lowered.type = catalog::EdmType::of(catalog::EdmKind::int64);
      lowered.nullable = false;
    }
    if (auto joined = join_scope_navigations(context); !joined) return std::unexpected(std::move(joined.error()));
  }
  std::optional<ir::Collation> measure_collation;
  if (aggregate.value && lowered.type.kind == catalog::EdmKind::string) {
    measure_collation = related_property_collation(context, target, *aggregate.value);
  }

  std::vector<ir::KeyExpr> groups;
  for (std::size_t i = 0; i < pairs->size(); ++i) {
    auto ref = add_column_ref(arena, (*pairs)[i].inner);
    if (!ref) return std::unexpected(std::move(ref.error()));
    groups.push_back({(*pairs)[i].collation, related_key_name(i), *ref});
  }
  VOREL_LOWER_PLAN(grouped, context.plan.add(ir::AggregateNode{std::move(groups), {std::move(lowered.measure)}, rows}));

  const ir::SharedText exposed(fmt::format("$related{}", std::uint32_t(aggregate.placeholder)));
  // Outer rows without related rows read null here, whatever the measure yields.
  catalog::CatalogProperty column = catalog::make_computed_property(exposed, lowered.type);

  // A count over no related rows reads 0, not the null the outer join leaves.
  const bool counts = aggregate.method == AggregateMethod::count || aggregate.method == AggregateMethod::count_distinct;
  if (counts) {
    auto tested = add_column_ref(arena, exposed);
    if (!tested) return std::unexpected(std::move(tested.error()));
    VOREL_LOWER_EXPR(missing, arena.add(ir::IsNullExpr{*tested}));
    VOREL_LOWER_EXPR(zero, arena.add(ir::LiteralExpr{ir::Value::int64(0)}));
    VOREL_LOWER_EXPR(otherwise, arena.add(ir::LiteralExpr{ir::Value::boolean(true)}));
    auto value = add_column_ref(arena, exposed);
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto replaced = arena.replace(aggregate.placeholder,
                                      ir::CaseExpr{{ir::CaseArm{missing, zero}, ir::CaseArm{otherwise, *value}}});
        !replaced) {
      return std::unexpected(ir_error_to_odata(replaced.error()));
    }
  } else if (auto replaced = arena.replace(aggregate.placeholder, ir::FieldExpr{ir::FieldRef{std::nullopt, {exposed}}});
             !replaced) {
    return std::unexpected(ir_error_to_odata(replaced.error()));
  }
  context.scope->related_aggregates.push_back(
      RelatedAggregateRequest{std::move(*pairs), std::move(column), std::move(measure_collation), grouped});
  return flags;
}

}  // namespace vorel::odata::lower
