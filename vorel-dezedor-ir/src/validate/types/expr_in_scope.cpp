// Expressions inside plan nodes: their sub-plans, `in` set sizes, typing in the node's scope.
#include <algorithm>

#include <vorel/ir/typing.hpp>

#include "validate/rules.hpp"
#include "validate/types/plan_scope.hpp"

namespace vorel::ir::validate {
namespace {

bool unresolved(const std::optional<Collation>& collation) {
  return collation && collation->name.kind == CollationName::Kind::unresolved;
}

ValidateError too_many_elements(std::uint64_t count, std::uint32_t limit) {
  ValidateError error;
  error.kind = ValidateError::Kind::too_many_set_elements;
  error.count = count;
  error.limit = limit;
  return error;
}

void check_sub_plan(ValidationCtx& ctx, PlanId node, const SubPlan& sub, bool is_in) {
  if (ctx.columns.contains(sub.plan)) return;
  dispatch(ctx, sub.plan, NodePosition::input);
  if (!sub.keys.empty()) {
    if (auto leaf = correlation_leaf_columns(ctx, node, sub.plan, nullptr)) {
      for (const KeyPair& pair : sub.keys) {
        if (unresolved(pair.collation)) ctx.add(node, role_error(ValidateError::Kind::unresolved, "correlation key"));
        if (std::find(leaf->begin(), leaf->end(), pair.inner) == leaf->end()) {
          ctx.add(node, name_error(ValidateError::Kind::unknown_column, pair.inner));
        }
      }
    }
  }
  if (!is_in) return;
  if (const auto* values = ctx.plan.node(sub.plan).get_if<ValuesNode>()) {
    if (values->rows.size() > ctx.limits.max_set_elements) {
      ctx.add(node, too_many_elements(values->rows.size(), ctx.limits.max_set_elements));
    }
  }
}

void check_sub_plans(ValidationCtx& ctx, PlanId node, ExprId root) {
  const ExprArena& arena = ctx.plan.exprs();
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const ExprNode& expr = arena.node(id);
    if (const auto* in = expr.get_if<InExpr>()) {
      if (const auto* list = std::get_if<InList>(&in->set); list && list->items.size() > ctx.limits.max_set_elements) {
        ctx.add(node, too_many_elements(list->items.size(), ctx.limits.max_set_elements));
      }
    }
    if (const SubPlan* sub = expr.sub_plan()) check_sub_plan(ctx, node, *sub, expr.get_if<InExpr>() != nullptr);
    for (ExprId child : expr.children()) stack.push_back(child);
  }
}

// Sub-plans are typed in their own scope when their nodes are validated.
void record_case_types(const ExprArena& arena, ExprId root, const ExprTypes& types, CaseResultTypes& out) {
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const ExprNode& expr = arena.node(id);
    if (expr.get_if<CaseExpr>()) {
      if (const auto& type = types.types.get(id)) out.emplace_back(id, *type);
    }
    for (ExprId child : expr.children()) stack.push_back(child);
  }
}

}  // namespace

std::optional<ExprOutcome> check_expr_in_scope(ValidationCtx& ctx, PlanId node, const ColumnList& scope, ExprId expr,
                                               ExprMode mode, std::string_view role) {
  check_sub_plans(ctx, node, expr);
  RowShapes shapes;
  PlanScope env(scope, ctx, shapes);
  const ExprArena& arena = ctx.plan.exprs();
  const ExprTypes types = mode == ExprMode::predicate ? typing::check_expr(arena, expr, env) : typing::type_of(arena, expr, env);
  for (const TypingIssue& issue : types.issues) {
    ValidateError error;
    error.kind = ValidateError::Kind::typing;
    error.role = std::string(role);
    error.typing_error = issue.error;
    error.at = issue.at;
    error.origin = issue.origin;
    ctx.add(node, std::move(error));
  }
  if (!types.issues.empty()) return std::nullopt;
  if (types.has_pending()) {
    ctx.add(node, role_error(ValidateError::Kind::unresolved, role));
    return std::nullopt;
  }
  if (ctx.case_types) record_case_types(arena, expr, types, *ctx.case_types);
  const auto& type = types.types.get(expr);
  return ExprOutcome{shapes.column_type(type.value_or(IrType::null())), types.nullable.get(expr)};
}

std::optional<std::vector<SharedText>> correlation_leaf_columns(ValidationCtx& ctx, PlanId node, PlanId sub_plan,
                                                                const SourceRef* expected) {
  PlanId id = sub_plan;
  for (;;) {
    const PlanNode& leaf = ctx.plan.node(id);
    std::optional<PlanId> next;
    std::visit(
        [&](const auto& n) {
          using T = std::remove_cvref_t<decltype(n)>;
          if constexpr (std::is_same_v<T, JoinNode>) next = n.outer;
          else if constexpr (std::is_same_v<T, FilterNode> || std::is_same_v<T, ProjectNode> ||
                             std::is_same_v<T, ExpandNode> || std::is_same_v<T, AggregateNode> ||
                             std::is_same_v<T, WindowNode> || std::is_same_v<T, SearchNode> ||
                             std::is_same_v<T, SortNode> || std::is_same_v<T, PageNode> || std::is_same_v<T, CountNode>)
            next = n.input;
        },
        leaf.storage());
    if (next) {
      id = *next;
      continue;
    }
    auto wrong_leaf = [&] {
      ValidateError error;
      if (expected) {
        error.kind = ValidateError::Kind::expand_leaf;
        error.set = *expected;
      } else {
        error.kind = ValidateError::Kind::correlation_leaf;
        error.plan = sub_plan;
      }
      ctx.add(node, std::move(error));
    };
    if (const auto* scan = leaf.get_if<ScanNode>()) {
      if (expected && !(scan->source.set == expected->set && scan->source.database == expected->database)) {
        wrong_leaf();
        return std::nullopt;
      }
      auto set = ctx.schema.entity_set(scan->source);
      if (!set) return std::nullopt;
      std::vector<SharedText> names;
      for (const ColumnDecl& column : set->columns) names.push_back(column.name);
      return names;
    }
    if (const auto* input = leaf.get_if<InputNode>()) {
      std::vector<SharedText> names;
      for (const ColumnDecl& column : input->columns) names.push_back(column.name);
      return names;
    }
    wrong_leaf();
    return std::nullopt;
  }
}

}  // namespace vorel::ir::validate
