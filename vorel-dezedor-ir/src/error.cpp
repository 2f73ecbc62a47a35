#include <vorel/ir/error.hpp>

#include <fmt/format.h>

namespace vorel::ir {

std::string ExprError::text() const {
  switch (kind) {
    case Kind::depth_exceeded: return fmt::format("expression nesting depth exceeds the limit of {}", limit);
    case Kind::unknown_expr: return fmt::format("{} is not a node of this arena", id_text(ExprId(id)));
    case Kind::already_has_parent:
      return fmt::format("{} already has parent {}; copy it to use it twice", id_text(ExprId(id)), id_text(ExprId(other)));
    case Kind::consumed: return fmt::format("{} was spliced into another node and cannot be used", id_text(ExprId(id)));
    case Kind::cycle:
      return fmt::format("{} is an ancestor of {}; using it as a child would make a cycle", id_text(ExprId(other)),
                         id_text(ExprId(id)));
    case Kind::unknown_var: return fmt::format("{} is not a variable of this arena", id_text(VarId(id)));
    case Kind::var_already_bound: return fmt::format("{} is already bound by another lambda", id_text(VarId(id)));
    case Kind::empty_case: return "`case` needs at least one arm";
    case Kind::all_without_predicate: return "`all` needs a predicate";
    case Kind::full: return "the arena is full";
  }
  return {};
}

std::string PlanError::text() const {
  switch (kind) {
    case Kind::depth_exceeded: return fmt::format("plan nesting depth exceeds the limit of {}", limit);
    case Kind::unknown_plan: return fmt::format("{} is not a node of this plan", id_text(PlanId(id)));
    case Kind::unknown_expr: return fmt::format("{} is not a node of this plan's expression arena", id_text(ExprId(id)));
    case Kind::unknown_node: return fmt::format("{} does not exist", id_text(PlanId(id)));
    case Kind::cycle:
      return fmt::format("{} is {} or above it; using it as a child would make a cycle", id_text(PlanId(other)),
                         id_text(PlanId(id)));
    case Kind::shared_plan: return fmt::format("{} already belongs to {}", id_text(PlanId(id)), owner.text());
    case Kind::not_a_root:
      return fmt::format("{} is a child of {}, not an expression root", id_text(ExprId(id)), id_text(ExprId(other)));
    case Kind::consumed_expr:
      return fmt::format("{} was spliced into another expression and cannot be used", id_text(ExprId(id)));
    case Kind::shared_expr: return fmt::format("{} already belongs to {}", id_text(ExprId(id)), id_text(PlanId(other)));
    case Kind::expr: return fmt::format("expression: {}", expr_error.text());
    case Kind::full: return "the plan is full";
  }
  return {};
}

}  // namespace vorel::ir
