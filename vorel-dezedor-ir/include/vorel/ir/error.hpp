#pragma once
#include <cstdint>
#include <expected>
#include <string>

#include <vorel/ir/ids.hpp>

namespace vorel::ir {

/// The failure of an expression arena operation.
struct ExprError {
  enum class Kind : std::uint8_t {
    depth_exceeded, unknown_expr, already_has_parent, consumed, cycle, unknown_var, var_already_bound,
    empty_case, all_without_predicate, full,
  };
  Kind kind{};
  std::uint32_t id = 0;     // the expression or variable named first
  std::uint32_t other = 0;  // already_has_parent: the parent; cycle: the child
  std::uint16_t limit = 0;  // depth_exceeded

  static ExprError depth_exceeded(std::uint16_t limit) { return {Kind::depth_exceeded, 0, 0, limit}; }
  static ExprError unknown_expr(ExprId id) { return {Kind::unknown_expr, index(id)}; }
  static ExprError already_has_parent(ExprId child, ExprId parent) { return {Kind::already_has_parent, index(child), index(parent)}; }
  static ExprError consumed(ExprId id) { return {Kind::consumed, index(id)}; }
  static ExprError cycle(ExprId id, ExprId child) { return {Kind::cycle, index(id), index(child)}; }
  static ExprError unknown_var(VarId var) { return {Kind::unknown_var, index(var)}; }
  static ExprError var_already_bound(VarId var) { return {Kind::var_already_bound, index(var)}; }
  static ExprError empty_case() { return {Kind::empty_case}; }
  static ExprError all_without_predicate() { return {Kind::all_without_predicate}; }
  static ExprError full() { return {Kind::full}; }

  /// Returns the message, such as "e4 already has parent e4; copy it to use it twice".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const ExprError&, const ExprError&) = default;
};

/// The failure of a plan arena operation.
struct PlanError {
  enum class Kind : std::uint8_t {
    depth_exceeded, unknown_plan, unknown_expr, unknown_node, cycle, shared_plan, not_a_root, consumed_expr,
    shared_expr, expr, full,
  };
  Kind kind{};
  std::uint32_t id = 0;     // the plan node or expression named first
  std::uint32_t other = 0;  // cycle: the child; not_a_root: the parent; shared_expr: the owner node
  PlanRef owner;            // shared_plan
  std::uint16_t limit = 0;  // depth_exceeded
  ExprError expr_error;     // expr

  static PlanError depth_exceeded(std::uint16_t limit) { return {.kind = Kind::depth_exceeded, .limit = limit}; }
  static PlanError unknown_plan(PlanId id) { return {.kind = Kind::unknown_plan, .id = index(id)}; }
  static PlanError unknown_expr(ExprId id) { return {.kind = Kind::unknown_expr, .id = index(id)}; }
  static PlanError unknown_node(PlanId id) { return {.kind = Kind::unknown_node, .id = index(id)}; }
  static PlanError cycle(PlanId node, PlanId child) { return {.kind = Kind::cycle, .id = index(node), .other = index(child)}; }
  static PlanError shared_plan(PlanId node, PlanRef owner) { return {.kind = Kind::shared_plan, .id = index(node), .owner = owner}; }
  static PlanError not_a_root(ExprId expr, ExprId parent) { return {.kind = Kind::not_a_root, .id = index(expr), .other = index(parent)}; }
  static PlanError consumed_expr(ExprId id) { return {.kind = Kind::consumed_expr, .id = index(id)}; }
  static PlanError shared_expr(ExprId expr, PlanId owner) { return {.kind = Kind::shared_expr, .id = index(expr), .other = index(owner)}; }
  static PlanError from(ExprError error) { return {.kind = Kind::expr, .expr_error = error}; }
  static PlanError full() { return {.kind = Kind::full}; }

  /// Returns the message, such as "plan#4 is plan#2 or above it; using it as a child would make a cycle".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const PlanError&, const PlanError&) = default;
};

template <class T>
using ExprResult = std::expected<T, ExprError>;
template <class T>
using PlanResult = std::expected<T, PlanError>;

}  // namespace vorel::ir
