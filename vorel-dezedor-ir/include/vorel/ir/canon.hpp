#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vorel/ir/ids.hpp>
#include <vorel/ir/plan_node.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::ir {

class Plan;

/// A canonical s-expression text and the values its typed holes stand for, in hole order.
struct CanonForm {
  std::string text;
  std::vector<Value> params;

  /// Starts a form "(" + head.
  [[nodiscard]] static CanonForm open(std::string_view head);
  /// Appends a blank and the atom, length-prefixed ("3:a b") unless it is plain.
  void atom(std::string_view bytes);
  void child(CanonForm form);
  void list(std::vector<CanonForm> forms);
  void close() { text.push_back(')'); }
};

struct CanonError {
  enum class Kind : std::uint32_t { missing_plan_node, missing_expr, too_deep };
  Kind kind{};
  std::uint32_t id = 0;
  friend bool operator==(const CanonError&, const CanonError&) = default;
};

/// The state of one rendering walk.
struct CanonContext {
  std::vector<VarId> bound;  // lambda variables in scope, outermost first
  const Plan* plan = nullptr;
  std::uint32_t depth = 0;
  std::uint32_t limit = 0;
};

template <class T>
using CanonResult = std::expected<T, CanonError>;

namespace canon {
/// Renders one expression of the context plan's arena.
[[nodiscard]] CanonResult<CanonForm> expr(CanonContext& context, ExprId id);
[[nodiscard]] CanonResult<std::vector<CanonForm>> exprs(CanonContext& context, std::span<const ExprId> ids);
/// Renders one plan node with its subtree.
[[nodiscard]] CanonResult<CanonForm> plan(CanonContext& context, PlanId id);
[[nodiscard]] CanonResult<CanonForm> sub_plan(CanonContext& context, const SubPlan& sub_plan);
/// Stable-sorts forms by their texts and parameters and drops repeats.
void sort_dedup(std::vector<CanonForm>& forms);
/// Appends the hole "?" + type text and the value as a parameter.
void hole(CanonForm& form, Value value);
/// Returns "-" or the collation's text.
[[nodiscard]] std::string collation_atom(const std::optional<Collation>& collation);
}  // namespace canon

/// The shape of a plan subtree: canonical text, parameter values and FNV-1a 128 hash of the text.
struct PlanShape {
  UInt128 hash = 0;
  std::shared_ptr<const std::string> text;
  std::shared_ptr<const std::vector<Value>> params;

  friend bool operator==(const PlanShape& a, const PlanShape& b) noexcept;
};

/// Returns the FNV-1a 128 hash of the bytes.
[[nodiscard]] UInt128 fnv1a_128(std::string_view bytes) noexcept;

namespace fingerprint {
/// Returns the shape of the subtree below `root`, or nothing when it cannot be rendered.
[[nodiscard]] std::optional<PlanShape> shape_hash(const Plan& plan, PlanId root);
}  // namespace fingerprint

}  // namespace vorel::ir
