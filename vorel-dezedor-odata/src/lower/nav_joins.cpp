// The joins behind the flat columns that predicate and ordering paths through single-valued
// navigations registered in a scope.
#include "lower/nav_joins.hpp"

#include <fmt/format.h>

#include "lower/lower_errors.hpp"
#include "lower/set_source.hpp"

namespace vorel::odata::lower {

namespace {

const ir::SharedText outer_alias("$l");
const ir::SharedText inner_alias("$r");

// A column still to be reached from a set: the navigations left to walk, the target property,
// and the name the column is exposed under at this level.
struct Needed {
  std::vector<ir::SharedText> chain;
  ir::SharedText property;
  ir::SharedText exposed;
};

std::vector<ir::SharedText> base_columns(const LoweringContext& context, const catalog::EntitySet& set) {
  std::vector<ir::SharedText> names;
  if (auto shape = context.catalog.find_set({set.name.view(), set.database.view()}); shape && !set.union_members) {
    for (const auto& column : shape->columns) names.push_back(column.name);
    return names;
  }
  for (const auto& property : set.properties) names.push_back(property.name);
  return names;
}

Result<void> check_join(const catalog::EntitySet& parent, const catalog::CatalogNavigation& navigation,
                        const catalog::EntitySet& target) {
  auto not_through_key = [&] {
    return not_implemented(fmt::format("the navigation property `{}` is not through the key of `{}`, so a path through "
                                       "it cannot be a join",
                                       navigation.name.view(), target.name.view()))
        .with_target(std::string(navigation.name.view()));
  };
  if (navigation.link) return std::unexpected(not_through_key());
  for (const auto& key : target.keys) {
    bool covered = false;
    for (const auto& pair : navigation.key_pairs) covered = covered || pair.second == key;
    if (!covered) return std::unexpected(not_through_key());
  }
  for (const auto& pair : navigation.key_pairs) {
    const auto* from = catalog::find_property_by_name(parent.properties, pair.first.view());
    const auto* to = catalog::find_property_by_name(target.properties, pair.second.view());
    if (from == nullptr || to == nullptr) {
      return std::unexpected(
          lowering_fault(fmt::format("navigation `{}` constrains an unknown property", navigation.name.view())));
    }
    if (!(from->type == to->type)) {
      return std::unexpected(not_implemented(
          fmt::format("the navigation property `{}` joins properties of different types", navigation.name.view())));
    }
  }
  return {};
}

Result<ir::ExprId> side_ref(ir::ExprArena& arena, const ir::SharedText& side, const ir::SharedText& column) {
  return add_path_ref(arena, {side, column});
}

// Adds the joins that expose every needed column next to the columns of `base`, a read of `set`;
// `columns` starts as the columns of `base` and ends as those of the result.
Result<ir::PlanId> joined_read(LoweringContext& context, const catalog::EntitySet& set, ir::PlanId base,
                               const std::vector<Needed>& needed, std::vector<ir::SharedText>& columns) {
  ir::PlanId current = base;
  std::vector<ir::SharedText> navigations;  // in order of first use
  for (const auto& item : needed) {
    if (std::find(navigations.begin(), navigations.end(), item.chain.front()) == navigations.end()) {
      navigations.push_back(item.chain.front());
    }
  }
  auto& arena = context.plan.exprs();
  for (const auto& name : navigations) {
    const auto* navigation = catalog::find_navigation_by_name(set.navigations, name.view());
    if (navigation == nullptr) return std::unexpected(lowering_fault(fmt::format("`{}` is not a navigation", name.view())));
    const auto& target = set_in_slot(context, navigation->target_slot);
    if (auto checked = check_join(set, *navigation, target); !checked) return std::unexpected(std::move(checked.error()));
    std::vector<Needed> deeper;
    std::vector<std::pair<ir::SharedText, ir::SharedText>> exposed;  // (exposed here, column of the inner side)
    for (const auto& item : needed) {
      if (!(item.chain.front() == name)) continue;
      if (item.chain.size() == 1) {
        exposed.emplace_back(item.exposed, item.property);
        continue;
      }
      std::string relative;
      for (std::size_t i = 1; i < item.chain.size(); ++i) relative += fmt::format("{}/", item.chain[i].view());
      relative += item.property.view();
      ir::SharedText relative_name(relative);
      deeper.push_back({{item.chain.begin() + 1, item.chain.end()}, item.property, relative_name});
      exposed.emplace_back(item.exposed, relative_name);
    }
    auto inner = lower_set_source(context, target);
    if (!inner) return std::unexpected(std::move(inner.error()));
    if (!deeper.empty()) {
      std::vector<ir::SharedText> target_columns = base_columns(context, target);
      inner = joined_read(context, target, *inner, deeper, target_columns);
      if (!inner) return std::unexpected(std::move(inner.error()));
    }
    std::vector<ir::ExprId> conditions;
    for (const auto& pair : navigation->key_pairs) {
      auto left = side_ref(arena, outer_alias, pair.first);
      if (!left) return std::unexpected(std::move(left.error()));
      auto right = side_ref(arena, inner_alias, pair.second);
      if (!right) return std::unexpected(std::move(right.error()));
      auto collation = set.property_collation(pair.first.view(), context.default_collation());
      VOREL_LOWER_EXPR(equal, arena.add(ir::CompareExpr{ir::CompareOp::eq, *left, *right, std::move(collation)}));
      conditions.push_back(equal);
    }
    ir::ExprId on{};
    if (conditions.size() == 1) {
      on = conditions.front();
    } else {
      VOREL_LOWER_EXPR(all, arena.add(ir::AndExpr{std::move(conditions)}));
      on = all;
    }
    VOREL_LOWER_PLAN(join, context.plan.add(ir::JoinNode{outer_alias, inner_alias, current, *inner, on, ir::JoinKind::left}));
    std::vector<ir::NamedExpr> projected;
    for (const auto& column : columns) {
      auto ref = side_ref(arena, outer_alias, column);
      if (!ref) return std::unexpected(std::move(ref.error()));
      projected.push_back({column, *ref});
    }
    for (const auto& [name_here, inner_column] : exposed) {
      if (std::find(columns.begin(), columns.end(), name_here) != columns.end()) continue;
      auto ref = side_ref(arena, inner_alias, inner_column);
      if (!ref) return std::unexpected(std::move(ref.error()));
      projected.push_back({name_here, *ref});
      columns.push_back(name_here);
    }
    VOREL_LOWER_PLAN(project, context.plan.add(ir::ProjectNode{std::move(projected), join}));
    current = project;
  }
  return current;
}

ir::PlanId leftmost_scan(const ir::Plan& plan, ir::PlanId id) {
  while (true) {
    const auto& node = plan.node(id);
    if (node.kind() == ir::PlanKind::scan) return id;
    auto children = node.children();
    if (children.empty()) return id;
    id = children.front();
  }
}

}  // namespace

Result<bool> join_scope_navigations(LoweringContext& context) {
  if (!context.scope) return false;
  const LoweringScope& scope = *context.scope;
  if (scope.joined_columns.empty() && scope.related_aggregates.empty()) return false;
  std::vector<Needed> needed;
  for (const auto& column : scope.joined_columns) {
    const std::string_view alias = column.column.name.view();
    const auto slash = alias.rfind('/');
    needed.push_back({column.chain, ir::SharedText(alias.substr(slash + 1)), column.column.name});
  }
  auto& plan = context.plan;
  const ir::PlanId base = scope.source;
  // The base read moves to a new id; its old id, which the nodes above read, ends up holding
  // the joined rows.
  ir::PlanNode moved = plan.node(base);
  if (auto released = plan.replace(base, ir::ValuesNode{}); !released) {
    return std::unexpected(ir_build_error_to_odata(released.error()));
  }
  VOREL_LOWER_PLAN(read, plan.add(std::move(moved)));
  std::vector<ir::SharedText> columns = base_columns(context, scope.set);
  const std::size_t own_columns = columns.size();
  ir::PlanId current = read;
  if (!needed.empty()) {
    auto joined = joined_read(context, scope.set, read, needed, columns);
    if (!joined) return std::unexpected(std::move(joined.error()));
    current = *joined;
  }
  auto& arena = plan.exprs();
  for (const auto& request : scope.related_aggregates) {
    std::vector<ir::ExprId> conditions;
    for (std::size_t i = 0; i < request.key_pairs.size(); ++i) {
      const auto& pair = request.key_pairs[i];
      auto left = side_ref(arena, outer_alias, pair.outer);
      if (!left) return std::unexpected(std::move(left.error()));
      auto right = side_ref(arena, inner_alias, related_key_name(i));
      if (!right) return std::unexpected(std::move(right.error()));
      VOREL_LOWER_EXPR(equal, arena.add(ir::CompareExpr{ir::CompareOp::eq, *left, *right, pair.collation}));
      conditions.push_back(equal);
    }
    ir::ExprId on = conditions.front();
    if (conditions.size() > 1) {
      VOREL_LOWER_EXPR(all, arena.add(ir::AndExpr{std::move(conditions)}));
      on = all;
    }
    VOREL_LOWER_PLAN(join, plan.add(ir::JoinNode{outer_alias, inner_alias, current, request.aggregate, on,
                                                 ir::JoinKind::left}));
    std::vector<ir::NamedExpr> projected;
    for (const auto& column : columns) {
      auto ref = side_ref(arena, outer_alias, column);
      if (!ref) return std::unexpected(std::move(ref.error()));
      projected.push_back({column, *ref});
    }
    auto value = side_ref(arena, inner_alias, ir::SharedText("$v"));
    if (!value) return std::unexpected(std::move(value.error()));
    projected.push_back({request.exposed.name, *value});
    columns.push_back(request.exposed.name);
    VOREL_LOWER_PLAN(project, plan.add(ir::ProjectNode{std::move(projected), join}));
    current = project;
  }
  ir::PlanNode top = plan.node(current);
  if (auto released = plan.replace(current, ir::ValuesNode{}); !released) {
    return std::unexpected(ir_build_error_to_odata(released.error()));
  }
  if (auto replaced = plan.replace(base, std::move(top)); !replaced) {
    return std::unexpected(ir_build_error_to_odata(replaced.error()));
  }
  if (context.first_source == base) context.first_source = leftmost_scan(plan, base);
  // Computed columns are projected over the rows; the joined columns pass through them.
  const std::vector<ir::SharedText> added(columns.begin() + std::ptrdiff_t(own_columns), columns.end());
  for (const auto& projection : scope.compute_nodes) {
    const auto* node = plan.node(projection.node).get_if<ir::ProjectNode>();
    if (node == nullptr) return std::unexpected(lowering_fault("a calculation projection is not a Project"));
    ir::ProjectNode extended = *node;
    for (const auto& name : added) {
      const bool present = std::any_of(extended.columns.begin(), extended.columns.end(),
                                       [&](const ir::NamedExpr& item) { return item.name == name; });
      if (present) continue;
      auto ref = projection.side ? side_ref(arena, *projection.side, name) : add_column_ref(arena, name);
      if (!ref) return std::unexpected(std::move(ref.error()));
      extended.columns.push_back({name, *ref});
    }
    if (auto replaced = plan.replace(projection.node, std::move(extended)); !replaced) {
      return std::unexpected(ir_build_error_to_odata(replaced.error()));
    }
  }
  return true;
}

ir::SharedText related_key_name(std::size_t index) { return ir::SharedText(fmt::format("$k{}", index)); }

}  // namespace vorel::odata::lower
