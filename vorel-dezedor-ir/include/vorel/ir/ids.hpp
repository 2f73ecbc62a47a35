#pragma once
#include <cstdint>
#include <string>

namespace vorel::ir {

/// Index of an expression node in its arena; written e12.
enum class ExprId : std::uint32_t {};
/// Index of a lambda variable in its arena; written v3.
enum class VarId : std::uint32_t {};
/// Number of a query parameter bound at execution; written param#0.
enum class ParamId : std::uint32_t {};
/// Index of a plan node in its plan; written plan#4.
enum class PlanId : std::uint32_t {};

[[nodiscard]] constexpr std::uint32_t index(ExprId id) noexcept { return std::uint32_t(id); }
[[nodiscard]] constexpr std::uint32_t index(VarId id) noexcept { return std::uint32_t(id); }
[[nodiscard]] constexpr std::uint32_t index(ParamId id) noexcept { return std::uint32_t(id); }
[[nodiscard]] constexpr std::uint32_t index(PlanId id) noexcept { return std::uint32_t(id); }

[[nodiscard]] std::string id_text(ExprId id);
[[nodiscard]] std::string id_text(VarId id);
[[nodiscard]] std::string id_text(ParamId id);
[[nodiscard]] std::string id_text(PlanId id);

/// A reference held by a plan node, also the holder of a node: a child plan node, or an
/// expression root (as holder: the expression whose sub-plan the node is).
struct PlanRef {
  enum class Kind : std::uint8_t { node, expr };
  Kind kind = Kind::node;
  std::uint32_t id = 0;

  static PlanRef node(PlanId plan) { return {Kind::node, index(plan)}; }
  static PlanRef expr(ExprId expr) { return {Kind::expr, index(expr)}; }
  [[nodiscard]] PlanId plan_id() const noexcept { return PlanId(id); }
  [[nodiscard]] ExprId expr_id() const noexcept { return ExprId(id); }
  /// Returns plan#3, or "expression e7".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const PlanRef&, const PlanRef&) = default;
};

}  // namespace vorel::ir
