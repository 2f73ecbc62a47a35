// The hierarchy steps of $apply: the declared hierarchy they name, and the walks over the set
// joined back to the pipeline's rows.
#include <fmt/format.h>

#include <vorel/odata/error_builders.hpp>

#include "lower/apply.hpp"
#include "lower/lower_errors.hpp"
#include "lower/nav_joins.hpp"
#include "lower/order.hpp"
#include "lower/predicate.hpp"
#include "lower/set_source.hpp"

namespace vorel::odata::lower {

namespace {

const ir::SharedText left_side("$l");
const ir::SharedText right_side("$r");
const ir::SharedText distance_column("$distance");
const ir::SharedText rank_column("$rank");

Result<ir::ExprId> sides_equal(ir::ExprArena& arena, const ir::SharedText& left, const ir::SharedText& right,
                               const std::optional<ir::Collation>& collation) {
  auto lhs = qualified_column_path(arena, left_side, left);
  if (!lhs) return lhs;
  auto rhs = qualified_column_path(arena, right_side, right);
  if (!rhs) return rhs;
  VOREL_LOWER_EXPR(equal, arena.add(ir::CompareExpr{ir::CompareOp::eq, *lhs, *rhs, collation}));
  return equal;
}

Result<std::optional<ir::ExprId>> root_literal(LoweringContext& context, const catalog::CatalogHierarchy& hierarchy) {
  if (!hierarchy.root_value) return std::optional<ir::ExprId>();
  auto literal = literal_expression(context.plan.exprs(), *hierarchy.root_value);
  if (!literal) return std::unexpected(std::move(literal.error()));
  return std::optional<ir::ExprId>(*literal);
}

ir::TraverseSpec walk_spec(const ResolvedHierarchy& resolved, std::optional<ir::Collation> collation,
                           ir::TraverseDirection direction) {
  ir::TraverseSpec spec;
  spec.key = resolved.node.name;
  spec.key_collation = std::move(collation);
  spec.from = resolved.node.name;
  spec.via = resolved.hierarchy.parent_key;
  spec.target = distance_column;
  spec.direction = direction;
  return spec;
}

}  // namespace

Result<ir::ExprId> literal_expression(ir::ExprArena& arena, ir::Value value) {
  VOREL_LOWER_EXPR(literal, arena.add(ir::LiteralExpr{std::move(value)}));
  return literal;
}

Result<ir::ExprId> qualified_column_path(ir::ExprArena& arena, const ir::SharedText& alias,
                                         const ir::SharedText& column) {
  return add_path_ref(arena, {alias, column});
}

Result<ResolvedHierarchy> resolve_hierarchy_arguments(const catalog::EntitySet& scope, std::string_view transformation,
                                                      const odata_query::HierarchyArguments& arguments) {
  if (arguments.root_segments.size() != 1 || arguments.root_segments.front() != scope.name.view()) {
    return std::unexpected(not_implemented_error(fmt::format("$apply: `{}` takes `$root/{}`, the entity set being "
                                                             "read; `$root` is not supported anywhere else",
                                                             transformation, scope.name.view()))
                               .with_target("$apply")
                               .with_option("$apply"));
  }
  std::string_view name = arguments.qualifier;
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  if (scope.hierarchies.empty()) {
    return std::unexpected(apply_invalid_query(fmt::format("`{}` has no recursive hierarchy", scope.name.view())));
  }
  const catalog::CatalogHierarchy* found = nullptr;
  for (const auto& hierarchy : scope.hierarchies) {
    if (hierarchy.name == name) {
      found = &hierarchy;
      break;
    }
  }
  if (found == nullptr) {
    std::string declared;
    for (const auto& hierarchy : scope.hierarchies) {
      if (!declared.empty()) declared += ", ";
      declared += fmt::format("`{}`", hierarchy.name.view());
    }
    return std::unexpected(apply_invalid_query(
        fmt::format("`{}` is not a hierarchy of `{}`; it has {}", arguments.qualifier, scope.name.view(), declared)));
  }
  if (arguments.node_property.path != found->key.view()) {
    return std::unexpected(
        apply_invalid_query(fmt::format("`{}` is not the node property of the hierarchy `{}` (it is `{}`)",
                                        arguments.node_property.path, found->name.view(), found->key.view())));
  }
  const auto* node = catalog::find_property_by_name(scope.properties, found->key.view());
  if (node == nullptr) return std::unexpected(lowering_fault("hierarchy node property is not in the set"));
  return ResolvedHierarchy{*found, *node};
}

Result<ir::PlanId> lower_hierarchy_filter(LoweringContext& context, const catalog::EntitySet& set, ir::PlanId input,
                                          std::string_view text, const odata_query::HierarchyFilter& step) {
  const bool up = step.direction == odata_query::HierarchyDirection::ancestors;
  auto resolved = resolve_hierarchy_arguments(set, up ? "ancestors" : "descendants", step.hierarchy);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const auto collation = set.property_collation(resolved->node.name.view(), context.default_collation());
  auto source = lower_set_source(context, set);
  if (!source) return std::unexpected(std::move(source.error()));
  auto start = lower_set_source(context, set);
  if (!start) return std::unexpected(std::move(start.error()));
  ir::PlanId starts = *start;
  {
    ScopeGuard guard(context, LoweringScope{.set = set, .source = *start});
    for (const ir::ExprId filter : step.start_filters) {
      if (auto lowered = lower_predicate(context, set, filter, text, "$apply"); !lowered) {
        return std::unexpected(std::move(lowered.error()));
      }
      VOREL_LOWER_PLAN(filtered, context.plan.add(ir::FilterNode{starts, filter}));
      starts = filtered;
    }
    if (auto joined = join_scope_navigations(context); !joined) return std::unexpected(std::move(joined.error()));
  }
  auto root = root_literal(context, resolved->hierarchy);
  if (!root) return std::unexpected(std::move(root.error()));
  ir::TraverseSpec spec = walk_spec(*resolved, collation, up ? ir::TraverseDirection::up : ir::TraverseDirection::down);
  spec.max_distance = step.max_distance;
  spec.keep_start = step.keep_start;
  VOREL_LOWER_PLAN(walk, context.plan.add(ir::TraverseNode{*root, std::move(spec), *source, starts}));
  auto on = sides_equal(context.plan.exprs(), resolved->node.name, resolved->node.name, collation);
  if (!on) return std::unexpected(std::move(on.error()));
  VOREL_LOWER_PLAN(reached,
                   context.plan.add(ir::JoinNode{left_side, right_side, input, walk, *on, ir::JoinKind::semi}));
  return reached;
}

Result<ir::PlanId> lower_traverse(LoweringContext& context, const catalog::EntitySet& set,
                                  const catalog::EntitySet& scope, ir::PlanId input, std::string_view text,
                                  const odata_query::Traverse& step) {
  auto resolved = resolve_hierarchy_arguments(set, "traverse", step.hierarchy);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const auto collation = set.property_collation(resolved->node.name.view(), context.default_collation());
  if (auto joined = join_scope_navigations(context); !joined) return std::unexpected(std::move(joined.error()));
  auto source = lower_set_source(context, set);
  if (!source) return std::unexpected(std::move(source.error()));
  // The walk reads the set afresh; what later options join, they join to the walk's rows.
  context.scope = LoweringScope{.set = set, .source = *source};

  std::vector<ir::SortKey> siblings;
  if (step.sort) {
    if (step.sort->start > step.sort->end || step.sort->end > text.size()) {
      return std::unexpected(lowering_fault("a traverse sort outside its option text"));
    }
    auto keys = lower_orderby_text(context, set, text.substr(step.sort->start, step.sort->end - step.sort->start));
    if (!keys) return std::unexpected(std::move(keys.error()));
    siblings = std::move(*keys);
  }
  auto root = root_literal(context, resolved->hierarchy);
  if (!root) return std::unexpected(std::move(root.error()));

  // The roots: rows whose parent is no row of the set, or is the declared root value.
  auto parents = lower_set_source(context, set);
  if (!parents) return std::unexpected(std::move(parents.error()));
  auto nodes = lower_set_source(context, set);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  auto& arena = context.plan.exprs();
  auto parent_is_row = sides_equal(arena, resolved->hierarchy.parent_key, resolved->node.name, collation);
  if (!parent_is_row) return std::unexpected(std::move(parent_is_row.error()));
  ir::ExprId condition = *parent_is_row;
  if (resolved->hierarchy.root_value) {
    auto parent = qualified_column_path(arena, left_side, resolved->hierarchy.parent_key);
    if (!parent) return std::unexpected(std::move(parent.error()));
    auto value = literal_expression(arena, *resolved->hierarchy.root_value);
    if (!value) return std::unexpected(std::move(value.error()));
    VOREL_LOWER_EXPR(not_root, arena.add(ir::CompareExpr{ir::CompareOp::ne, *parent, *value, collation}));
    VOREL_LOWER_EXPR(both, arena.add(ir::AndExpr{{condition, not_root}}));
    condition = both;
  }
  VOREL_LOWER_PLAN(
      roots, context.plan.add(ir::JoinNode{left_side, right_side, *parents, *nodes, condition, ir::JoinKind::anti}));
  ir::TraverseSpec spec = walk_spec(*resolved, collation, ir::TraverseDirection::down);
  spec.keep_start = true;
  spec.ranking = ir::TraverseRanking{
      step.order == odata_query::TraverseOrder::preorder ? ir::TraverseOrder::pre : ir::TraverseOrder::post,
      rank_column, std::move(siblings)};
  VOREL_LOWER_PLAN(walk, context.plan.add(ir::TraverseNode{*root, std::move(spec), *source, roots}));
  auto on = sides_equal(arena, resolved->node.name, resolved->node.name, collation);
  if (!on) return std::unexpected(std::move(on.error()));
  context.hierarchy_columns = true;

  // Columns computed before the walk are not in the set's rows: take them from the pipeline's
  // row of the same node.
  std::vector<ir::SharedText> computed;
  for (const auto& property : scope.properties) {
    if (!catalog::find_property_by_name(set.properties, property.name.view())) computed.push_back(property.name);
  }
  if (computed.empty()) {
    VOREL_LOWER_PLAN(kept, context.plan.add(ir::JoinNode{left_side, right_side, walk, input, *on, ir::JoinKind::semi}));
    return kept;
  }
  VOREL_LOWER_PLAN(paired,
                   context.plan.add(ir::JoinNode{left_side, right_side, walk, input, *on, ir::JoinKind::inner}));
  std::vector<ir::NamedExpr> columns;
  auto take = [&](const ir::SharedText& side, const ir::SharedText& name) -> Result<void> {
    auto ref = qualified_column_path(arena, side, name);
    if (!ref) return std::unexpected(std::move(ref.error()));
    columns.push_back({name, *ref});
    return {};
  };
  for (const auto& property : set.properties) {
    if (auto done = take(left_side, property.name); !done) return std::unexpected(std::move(done.error()));
  }
  if (const auto tokens = set.etag_columns()) {
    for (const auto& name : *tokens) {
      if (catalog::find_property_by_name(set.properties, name.view())) continue;
      if (auto done = take(left_side, name); !done) return std::unexpected(std::move(done.error()));
    }
  }
  for (const auto& name : computed) {
    if (auto done = take(right_side, name); !done) return std::unexpected(std::move(done.error()));
  }
  for (const auto& name : {distance_column, rank_column}) {
    if (auto done = take(left_side, name); !done) return std::unexpected(std::move(done.error()));
  }
  VOREL_LOWER_PLAN(project, context.plan.add(ir::ProjectNode{std::move(columns), paired}));
  context.scope->compute_nodes.push_back({project, left_side});
  return project;
}

}  // namespace vorel::odata::lower
