// groupby and aggregate steps: the grouping columns, their keys and the measures, as one
// Aggregate whose rows a derived scope describes.
#include <fmt/format.h>

#include <vorel/odata/error_builders.hpp>

#include "lower/apply.hpp"
#include "lower/lower_errors.hpp"
#include "lower/predicate.hpp"
#include "lower/set_source.hpp"

namespace vorel::odata::lower {

namespace {

Result<catalog::CatalogProperty> grouping_column_from_property(std::string_view path,
                                                               const catalog::CatalogProperty& property) {
  if (property.list_valued) {
    return std::unexpected(apply_invalid_query(fmt::format("$apply cannot group on the list `{}`", path)));
  }
  catalog::CatalogProperty column = property;
  column.list_valued = false;
  return column;
}

bool has_column(const std::vector<catalog::CatalogProperty>& columns, std::string_view name) {
  return catalog::find_property_by_name(columns, name) != nullptr;
}

ODataError grouped_twice(std::string_view path) {
  return apply_invalid_query(fmt::format("`{}` is grouped by more than once", path));
}

}  // namespace

Result<catalog::CatalogProperty> resolve_grouping_path(LoweringContext& context, const catalog::EntitySet& scope,
                                                       std::string_view path) {
  if (const auto* property = catalog::find_property_by_name(scope.properties, path)) {
    return grouping_column_from_property(path, *property);
  }
  if (path.find('/') == std::string_view::npos) {
    if (catalog::find_navigation_by_name(scope.navigations, path)) {
      return std::unexpected(
          not_implemented_error(fmt::format("$apply: grouping by the navigation property `{0}` is not supported; group "
                                            "by a property of it (`{0}/Name`)",
                                            path))
              .with_target("$apply")
              .with_option("$apply"));
    }
    return std::unexpected(apply_invalid_query(fmt::format("`{}` is not a property of `{}`", path, scope.name.view())));
  }
  std::vector<ir::SharedText> segments;
  for (std::string_view rest = path;;) {
    const auto slash = rest.find('/');
    segments.emplace_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  auto flat = resolve_path(context, scope, segments);
  if (!flat) return std::unexpected(std::move(flat.error()));
  if (!*flat) {
    return std::unexpected(not_implemented_error(fmt::format("$apply: grouping by `{}` is not supported: only paths of "
                                                             "single-valued navigation properties ending in a property",
                                                             path))
                               .with_target("$apply")
                               .with_option("$apply"));
  }
  const SetView view = widen_set(context, scope);
  const catalog::EntitySet& widened =
      std::holds_alternative<Unchanged>(view) ? scope : std::get<catalog::EntitySet>(view);
  const auto* property = catalog::find_property_by_name(widened.properties, (*flat)->view());
  if (property == nullptr) return std::unexpected(lowering_fault("a joined grouping column is not in the widened set"));
  return grouping_column_from_property(path, *property);
}

Result<ir::KeyExpr> group_key_for_column(LoweringContext& context, const catalog::EntitySet& scope,
                                         const catalog::CatalogProperty& column) {
  auto ref = add_column_ref(context.plan.exprs(), column.name);
  if (!ref) return std::unexpected(std::move(ref.error()));
  std::optional<ir::Collation> collation;
  switch (column.type.kind) {
    case catalog::EdmKind::string:
      if (auto entry = find_column_collation(context, scope, column.name.view())) {
        collation = ir::Collation{.name = {.kind = ir::CollationName::Kind::named, .name = entry->collation},
                                  .case_mode = ir::CaseMode::sensitive};
      } else {
        collation = context.default_collation();
      }
      break;
    case catalog::EdmKind::binary:
      return std::unexpected(
          apply_invalid_query(fmt::format("`{}`: binary values cannot be grouped", column.name.view())));
    default: break;
  }
  return ir::KeyExpr{std::move(collation), column.name, *ref};
}

Result<ScopedNode> lower_groupby(LoweringContext& context, const catalog::EntitySet& scope, ir::PlanId input,
                                 std::string_view text, const std::vector<odata_query::GroupingProperty>& paths,
                                 const std::vector<odata_query::Rollup>& rollups,
                                 const std::vector<odata_query::AggregateItem>& aggregates) {
  RollupInput step;
  std::vector<ir::KeyExpr> keys;
  for (const auto& path : paths) {
    if (has_column(step.grouping, path.path)) return std::unexpected(grouped_twice(path.path));
    auto column = resolve_grouping_path(context, scope, path.path);
    if (!column) return std::unexpected(std::move(column.error()));
    auto key = group_key_for_column(context, scope, *column);
    if (!key) return std::unexpected(std::move(key.error()));
    step.grouping.push_back(std::move(*column));
    keys.push_back(std::move(*key));
  }
  for (const auto& rollup : rollups) {
    const std::size_t start = step.rolled.size();
    for (const auto& path : rollup.properties) {
      if (has_column(step.grouping, path.path) || has_column(step.rolled, path.path)) {
        return std::unexpected(grouped_twice(path.path));
      }
      auto column = resolve_grouping_path(context, scope, path.path);
      if (!column) return std::unexpected(std::move(column.error()));
      step.declared_not_null.push_back(!column->nullable);
      column->nullable = true;  // a rolled-up row holds null here
      if (auto key = group_key_for_column(context, scope, *column); !key)
        return std::unexpected(std::move(key.error()));
      step.rolled.push_back(std::move(*column));
    }
    step.ranges.push_back({start, step.rolled.size(), rollup.starts_with_all});
  }
  for (const auto& item : aggregates) {
    if (has_column(step.grouping, item.alias) || has_column(step.aliases, item.alias) ||
        has_column(step.rolled, item.alias)) {
      return std::unexpected(
          apply_invalid_query(fmt::format("the alias `{}` is already a grouped property or alias", item.alias)));
    }
    const ir::SharedText alias(item.alias);
    LoweredMeasure lowered;
    if (item.has_value && item.value) {
      auto measure = lower_aggregate_measure(context, scope, text, alias, *item.value, item.method);
      if (!measure) return std::unexpected(std::move(measure.error()));
      lowered = std::move(*measure);
    } else {
      lowered.measure.func.kind = ir::MeasureFn::Kind::count;
      lowered.measure.name = alias;
      lowered.type = catalog::EdmType::of(catalog::EdmKind::int64);
      lowered.nullable = false;
    }
    catalog::CatalogProperty column = catalog::make_computed_property(alias, lowered.type);
    column.nullable = lowered.nullable;
    step.measures.push_back(std::move(lowered.measure));
    step.aliases.push_back(std::move(column));
  }
  if (!step.rolled.empty()) return lower_rollup(context, scope, input, std::move(step));

  VOREL_LOWER_PLAN(aggregate, context.plan.add(ir::AggregateNode{std::move(keys), std::move(step.measures), input}));
  auto derived = catalog::EntitySet::make(scope.name, scope.database);
  for (const auto& column : step.grouping) derived.keys.push_back(column.name);
  for (auto* list : {&step.grouping, &step.aliases}) {
    for (auto& column : *list) {
      if (column.type.kind == catalog::EdmKind::string) {
        if (auto entry = find_column_collation(context, scope, column.name.view())) {
          entry->property = column.name;
          derived.collation_overrides.push_back(std::move(*entry));
        }
      }
      derived.properties.push_back(std::move(column));
    }
  }
  return ScopedNode{aggregate, std::move(derived)};
}

}  // namespace vorel::odata::lower
