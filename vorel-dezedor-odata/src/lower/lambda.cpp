// any, all and $count over navigations, and null tests of single-valued navigations, as
// correlated sub-plans over the navigation's target.
#include <fmt/format.h>

#include <vorel/ir/expr_walk.hpp>

#include "lower/lower_errors.hpp"
#include "lower/nav_joins.hpp"
#include "lower/predicate.hpp"
#include "lower/set_source.hpp"

namespace vorel::odata::lower {

namespace {

struct Found {
  ir::ExprId node;
  catalog::CatalogNavigation navigation;
};

// The navigation a Field of the current row with one segment names.
const catalog::CatalogNavigation* named_navigation(const ir::ExprArena& arena, const catalog::EntitySet& set,
                                                   ir::ExprId id) {
  const auto* field = arena.node(id).get_if<ir::FieldExpr>();
  if (field == nullptr || field->field.var || field->field.path.size() != 1) return nullptr;
  return catalog::find_navigation_by_name(set.navigations, field->field.path.front().view());
}

}  // namespace

Result<void> check_lambda_variable(const ir::ExprArena& arena, ir::ExprId body, ir::VarId own,
                                   std::string_view navigation, std::string_view label) {
  std::vector<ir::VarId> allowed{own};
  std::vector<std::optional<ir::VarId>> bases;
  ir::walk_expr(arena, body, [&](ir::ExprId, const ir::ExprNode& node) {
    if (const auto* field = node.get_if<ir::FieldExpr>()) bases.push_back(field->field.var);
    if (const auto* lambda = node.get_if<ir::LambdaExpr>(); lambda && lambda->predicate) {
      allowed.push_back(lambda->predicate->var);
    }
    return true;
  });
  for (const auto& base : bases) {
    if (base && std::find(allowed.begin(), allowed.end(), *base) != allowed.end()) continue;
    return std::unexpected(
        not_implemented(fmt::format("{}: the lambda over `{}` refers to the entity outside it ($it or an enclosing "
                                    "lambda variable); only its own variable is supported",
                                    label, navigation))
            .with_target(std::string(navigation))
            .with_option(std::string(label)));
  }
  return {};
}

Result<void> rebind_lambda_variable(ir::ExprArena& arena, ir::ExprId body, ir::VarId var) {
  std::vector<std::pair<ir::ExprId, std::vector<ir::SharedText>>> found;
  ir::walk_expr(arena, body, [&](ir::ExprId id, const ir::ExprNode& node) {
    if (const auto* field = node.get_if<ir::FieldExpr>(); field && field->field.var == var) {
      found.emplace_back(id, field->field.path);
    }
    return true;
  });
  for (auto& [id, path] : found) {
    if (auto replaced = arena.replace(id, ir::FieldExpr{ir::FieldRef{std::nullopt, std::move(path)}}); !replaced) {
      return std::unexpected(ir_error_to_odata(replaced.error()));
    }
  }
  return {};
}

namespace {

// The source of a navigation's target correlated with the outer row: the key pairs and the
// plan the sub-plan reads (through the link table when there is one).
struct Correlated {
  ir::PlanId plan{};
  std::vector<ir::KeyPair> keys;
};

Result<Correlated> correlate(LoweringContext& context, const catalog::EntitySet& outer,
                             const catalog::CatalogNavigation& navigation, const catalog::EntitySet& target,
                             ir::PlanId source) {
  if (auto checked = check_correlatable(target); !checked) return std::unexpected(std::move(checked.error()));
  if (!navigation.link) {
    auto keys = navigation_key_pairs(context, outer, navigation, target.properties, false);
    if (!keys) return std::unexpected(std::move(keys.error()));
    return Correlated{source, std::move(*keys)};
  }
  const auto& link = *navigation.link;
  const auto& table = set_in_slot(context, link.table_slot);
  if (auto checked = check_correlatable(table); !checked) return std::unexpected(std::move(checked.error()));
  auto inner_keys = link_key_pairs(context, table, target.properties, link.target_pairs, false);
  if (!inner_keys) return std::unexpected(std::move(inner_keys.error()));
  auto& arena = context.plan.exprs();
  VOREL_LOWER_EXPR(exists, arena.add(ir::ExistsExpr{ir::SubPlan{source, std::move(*inner_keys)}}));
  auto table_source = lower_set_source(context, table);
  if (!table_source) return std::unexpected(std::move(table_source.error()));
  VOREL_LOWER_PLAN(filtered, context.plan.add(ir::FilterNode{*table_source, exists}));
  auto outer_keys = link_key_pairs(context, outer, table.properties, link.source_pairs, false);
  if (!outer_keys) return std::unexpected(std::move(outer_keys.error()));
  return Correlated{filtered, std::move(*outer_keys)};
}

Result<void> lower_one_lambda(LoweringContext& context, const catalog::EntitySet& set, const Found& found,
                              std::string_view text, std::string_view label) {
  auto& arena = context.plan.exprs();
  const auto* lambda_node = arena.node(found.node).get_if<ir::LambdaExpr>();
  if (lambda_node == nullptr) return std::unexpected(lowering_fault("found as a lambda"));
  const ir::LambdaExpr lambda = *lambda_node;
  const auto& navigation = found.navigation;
  const std::string_view name = navigation.name.view();
  if (!navigation.many) {
    auto error = invalid_query(fmt::format("{}: `{}` is single-valued; any, all and $count apply to collections", label,
                                           name))
                     .with_target(std::string(name))
                     .with_option(std::string(label));
    if (const auto* span = std::get_if<ir::OriginSpan>(&arena.origin(lambda.collection))) {
      error = with_source(std::move(error), label, span->start, span->end);
    }
    return std::unexpected(std::move(error));
  }
  const auto& target = set_in_slot(context, navigation.target_slot);
  if (lambda.predicate) {
    if (auto checked = check_lambda_variable(arena, lambda.predicate->body, lambda.predicate->var, name, label); !checked) {
      return checked;
    }
  }
  // The lambda's operands are released so that the body can move into the sub-plan.
  if (auto replaced = arena.replace(found.node, ir::LiteralExpr{ir::Value::boolean(true)}); !replaced) {
    return std::unexpected(ir_error_to_odata(replaced.error()));
  }
  auto source = lower_set_source(context, target);
  if (!source) return std::unexpected(std::move(source.error()));
  ir::PlanId rows = *source;
  {
    ScopeGuard guard(context, LoweringScope{.set = target, .source = *source});
    if (lambda.predicate) {
      ir::ExprId body = lambda.predicate->body;
      if (auto rebound = rebind_lambda_variable(arena, body, lambda.predicate->var); !rebound) return rebound;
      if (auto lowered = lower_predicate(context, target, body, text, label); !lowered) return lowered;
      if (lambda.kind == ir::LambdaKind::all) {
        // Rows where the predicate is null fail `all` as much as rows where it is false.
        if (arena.node(body).kind() != ir::ExprKind::is_true) {
          VOREL_LOWER_EXPR(is_true, arena.add(ir::IsTrueExpr{body}));
          body = is_true;
        }
        VOREL_LOWER_EXPR(negated, arena.add(ir::NotExpr{body}));
        body = negated;
      }
      VOREL_LOWER_PLAN(filtered, context.plan.add(ir::FilterNode{rows, body}));
      rows = filtered;
    }
    if (auto joined = join_scope_navigations(context); !joined) return std::unexpected(std::move(joined.error()));
  }
  auto correlated = correlate(context, set, navigation, target, rows);
  if (!correlated) return std::unexpected(std::move(correlated.error()));
  ir::SubPlan sub_plan{correlated->plan, std::move(correlated->keys)};
  switch (lambda.kind) {
    case ir::LambdaKind::any:
      if (auto replaced = arena.replace(found.node, ir::ExistsExpr{std::move(sub_plan)}); !replaced) {
        return std::unexpected(ir_error_to_odata(replaced.error()));
      }
      break;
    case ir::LambdaKind::all: {
      VOREL_LOWER_EXPR(exists, arena.add(ir::ExistsExpr{std::move(sub_plan)}));
      if (auto replaced = arena.replace(found.node, ir::NotExpr{exists}); !replaced) {
        return std::unexpected(ir_error_to_odata(replaced.error()));
      }
      break;
    }
    case ir::LambdaKind::count: {
      ir::Measure count;
      count.func.kind = ir::MeasureFn::Kind::count;
      count.name = ir::SharedText("count");
      VOREL_LOWER_PLAN(aggregate, context.plan.add(ir::AggregateNode{{}, {std::move(count)}, sub_plan.plan}));
      context.count_subplans.push_back(aggregate);
      sub_plan.plan = aggregate;
      if (auto replaced = arena.replace(found.node, ir::ScalarSubqueryExpr{std::move(sub_plan)}); !replaced) {
        return std::unexpected(ir_error_to_odata(replaced.error()));
      }
      break;
    }
  }
  return {};
}

Result<void> lower_null_test(LoweringContext& context, const catalog::EntitySet& set, const Found& found) {
  const auto& target = set_in_slot(context, found.navigation.target_slot);
  auto source = lower_set_source(context, target);
  if (!source) return std::unexpected(std::move(source.error()));
  auto correlated = correlate(context, set, found.navigation, target, *source);
  if (!correlated) return std::unexpected(std::move(correlated.error()));
  auto& arena = context.plan.exprs();
  VOREL_LOWER_EXPR(exists, arena.add(ir::ExistsExpr{ir::SubPlan{correlated->plan, std::move(correlated->keys)}}));
  if (auto replaced = arena.replace(found.node, ir::NotExpr{exists}); !replaced) {
    return std::unexpected(ir_error_to_odata(replaced.error()));
  }
  return {};
}

}  // namespace

Result<void> lower_lambdas(LoweringContext& context, const catalog::EntitySet& set, ir::ExprId root,
                           std::string_view text, std::string_view label) {
  std::vector<Found> lambdas;
  std::vector<Found> null_tests;
  {
    const auto& arena = context.plan.exprs();
    ir::walk_expr(arena, root, [&](ir::ExprId id, const ir::ExprNode& node) {
      if (const auto* lambda = node.get_if<ir::LambdaExpr>()) {
        if (const auto* navigation = named_navigation(arena, set, lambda->collection)) {
          lambdas.push_back({id, *navigation});
          return false;
        }
      } else if (const auto* test = node.get_if<ir::IsNullExpr>()) {
        if (const auto* navigation = named_navigation(arena, set, test->operand); navigation && !navigation->many) {
          null_tests.push_back({id, *navigation});
          return false;
        }
      }
      return true;
    });
  }
  for (const auto& found : lambdas) {
    if (auto lowered = lower_one_lambda(context, set, found, text, label); !lowered) return lowered;
  }
  for (const auto& found : null_tests) {
    if (auto lowered = lower_null_test(context, set, found); !lowered) return lowered;
  }
  return {};
}

}  // namespace vorel::odata::lower
