// Computed properties, from $compute or a compute step of $apply: each calculation typed over
// the incoming rows, then one Project that carries the rows' properties and the aliases.
#include <set>

#include <fmt/format.h>

#include <vorel/odata_query/parse.hpp>

#include "lower/apply.hpp"
#include "lower/lower_errors.hpp"
#include "lower/predicate.hpp"
#include "lower/set_source.hpp"

namespace vorel::odata::lower {

namespace {

bool takes_filter(const catalog::EntitySet& set) {
  return std::find(set.refused_options.begin(), set.refused_options.end(), catalog::QueryOptionKind::filter) ==
         set.refused_options.end();
}

bool names_member(const catalog::EntitySet& set, std::string_view name) {
  return catalog::find_property_by_name(set.properties, name) != nullptr ||
         catalog::find_navigation_by_name(set.navigations, name) != nullptr;
}

// The one column of the current row an expression reads when it is nothing but that column.
std::optional<std::string_view> bare_column(const ir::ExprArena& arena, ir::ExprId id) {
  const auto* field = arena.node(id).get_if<ir::FieldExpr>();
  if (field == nullptr || field->field.var || field->field.path.size() != 1) return std::nullopt;
  return field->field.path.front().view();
}

constexpr std::string_view chaining_hint =
    "; calculations in one list use the incoming scope; use consecutive $apply compute stages to chain aliases";

}  // namespace

void note_read_restrictions(const LoweringContext& context, const catalog::EntitySet& set, ir::ExprId root,
                            ReadRestrictions& flags) {
  for (const auto& reference : property_references(context, set, root)) {
    if (catalog::find_arc_str(reference.set->non_filterable_properties, reference.name) ||
        (reference.indirect && !takes_filter(*reference.set))) {
      flags.filterable = false;
    }
    if (catalog::find_arc_str(reference.set->non_sortable_properties, reference.name)) flags.sortable = false;
  }
}

Result<ScopedNode> lower_compute_option(LoweringContext& context, const catalog::EntitySet& scope, ir::PlanId input,
                                        std::string_view text, bool entity_rows) {
  const auto limits = new_parse_context(context, text);
  auto parsed =
      odata_query::parse_query_option(context.plan.exprs(), text, limits, odata_query::QueryOptionKind::compute);
  if (!parsed) return std::unexpected(map_parse_error("$compute", parsed.error()));
  const auto* items = std::get_if<std::vector<odata_query::ComputeItem>>(&*parsed);
  if (items == nullptr) return std::unexpected(lowering_fault("$compute parsed into something other than a list"));
  return lower_calculations(context, scope, input, text, *items, "$compute", entity_rows);
}

Result<ScopedNode> lower_calculations(LoweringContext& context, const catalog::EntitySet& scope, ir::PlanId input,
                                      std::string_view text, const std::vector<odata_query::ComputeItem>& items,
                                      std::string_view option, bool entity_rows) {
  const catalog::EntitySet* base = catalog::find_entity_set_by_name(context.catalog.sets(), scope.name.view());
  if (base == nullptr) base = &scope;
  if (base->request_calculations.mode == catalog::RequestCalculations::Mode::disabled) {
    return std::unexpected(ODataError(403, "Forbidden",
                                      fmt::format("request calculations are disabled on `{}`; enable "
                                                  "security.{}.requestCalculations for readers or specified roles",
                                                  scope.name.view(), scope.name.view()))
                               .with_target(std::string(option)));
  }
  context.calculation_sets.emplace(scope.name.view());

  catalog::EntitySet result = scope;
  std::set<std::string, std::less<>> aliases;
  std::vector<ir::NamedExpr> calculated;
  auto& arena = context.plan.exprs();
  for (const auto& item : items) {
    const ir::ExprId expr = item.expr;
    if (auto checked = check_lambda_depth(context, expr, option); !checked)
      return std::unexpected(std::move(checked.error()));
    if (item.name.starts_with('$') || names_member(scope, item.name) || names_member(*base, item.name) ||
        aliases.contains(item.name)) {
      return std::unexpected(invalid_query(fmt::format("{}: `{}` must be a unique new property name and cannot shadow "
                                                       "an entity property or navigation",
                                                       option, item.name))
                                 .with_target(item.name)
                                 .with_option(std::string(option)));
    }
    aliases.insert(item.name);
    ReadRestrictions flags;
    note_read_restrictions(context, scope, expr, flags);
    std::vector<catalog::CatalogProperty> related_columns;
    for (const auto& aggregate : item.related_aggregates) {
      auto related = lower_related_aggregate(context, scope, option, text, aggregate, entity_rows);
      if (!related) return std::unexpected(std::move(related.error()));
      flags.filterable = flags.filterable && related->filterable;
      flags.sortable = flags.sortable && related->sortable;
      related_columns.push_back(context.scope->related_aggregates.back().exposed);
    }
    if (auto done = lower_lambdas(context, scope, expr, text, option); !done)
      return std::unexpected(std::move(done.error()));
    auto view = lower_navigation_paths(context, scope, expr, option);
    if (!view) return std::unexpected(std::move(view.error()));
    catalog::EntitySet described =
        std::holds_alternative<Unchanged>(*view) ? scope : std::get<catalog::EntitySet>(*view);
    for (auto& column : related_columns) described.properties.push_back(std::move(column));
    if (auto done = lower_collations(context, described, expr); !done) return std::unexpected(std::move(done.error()));
    if (auto done = lower_encoded_keys(context, described.properties, expr); !done) {
      return std::unexpected(std::move(done.error()));
    }
    auto types = type_expression(context, described, expr, false, text, option);
    if (!types) {
      ODataError error = std::move(types.error());
      error.message += chaining_hint;
      return std::unexpected(std::move(error));
    }
    const auto& type = types->types.get(expr);
    if (!type || type->kind != ir::IrType::Kind::scalar) {
      return std::unexpected(invalid_query(fmt::format("{}: `{}` needs a typed scalar expression", option, item.name))
                                 .with_target(item.name)
                                 .with_option(std::string(option)));
    }
    const ir::SharedText alias(item.name);
    catalog::CatalogProperty property;
    const catalog::CatalogProperty* copied = nullptr;
    if (auto column = bare_column(arena, expr)) copied = catalog::find_property_by_name(described.properties, *column);
    if (copied != nullptr) {
      property = *copied;
      property.name = alias;
    } else {
      property = catalog::make_computed_property(alias, edm_type_for_scalar(type->scalar));
      property.nullable = types->nullable.get(expr);
    }
    if (const auto& collation = types->collations.get(expr);
        collation && collation->name.kind == ir::CollationName::Kind::named) {
      catalog::CollationOverride entry{.property = alias, .collation = collation->name.name};
      for (const auto& declared : described.collation_overrides) {
        if (declared.collation == collation->name.name) {
          entry.first_flag = declared.first_flag;
          entry.second_flag = declared.second_flag;
          break;
        }
      }
      result.collation_overrides.push_back(std::move(entry));
    }
    if (!flags.filterable) result.non_filterable_properties.push_back(alias);
    if (!flags.sortable) result.non_sortable_properties.push_back(alias);
    result.properties.push_back(std::move(property));
    calculated.push_back({alias, expr});
  }

  std::vector<ir::NamedExpr> columns;
  auto carry = [&](const ir::SharedText& name) -> Result<void> {
    auto ref = add_column_ref(arena, name);
    if (!ref) return std::unexpected(std::move(ref.error()));
    columns.push_back({name, *ref});
    return {};
  };
  for (const auto& property : scope.properties) {
    if (auto done = carry(property.name); !done) return std::unexpected(std::move(done.error()));
  }
  for (const auto& item : calculated) {
    columns.push_back(item);
    context.calculation_expressions.push_back(item.expr);
  }
  if (entity_rows && context.hierarchy_columns) {
    for (std::string_view name : {"$rank", "$distance"}) {
      if (auto done = carry(ir::SharedText(name)); !done) return std::unexpected(std::move(done.error()));
    }
  }
  if (const auto tokens = scope.etag_columns()) {
    for (const auto& name : *tokens) {
      if (catalog::find_property_by_name(scope.properties, name.view())) continue;
      if (auto done = carry(name); !done) return std::unexpected(std::move(done.error()));
    }
  }
  VOREL_LOWER_PLAN(project, context.plan.add(ir::ProjectNode{std::move(columns), input}));
  if (entity_rows && context.scope) context.scope->compute_nodes.push_back({project, std::nullopt});
  return ScopedNode{project, std::move(result)};
}

}  // namespace vorel::odata::lower
