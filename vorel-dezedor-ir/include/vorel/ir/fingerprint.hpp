#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include <vorel/ir/fingerprint_writer.hpp>
#include <vorel/ir/ids.hpp>

namespace vorel::ir {

class Plan;
struct SubPlan;

/// Why a walk produced no fingerprint; the first failure ends it.
struct FingerprintError {
  enum class Kind : std::uint8_t { missing_plan_node, missing_expr, too_deep };
  Kind kind{};
  std::uint32_t id = 0;  // the missing node or expression
  friend bool operator==(const FingerprintError&, const FingerprintError&) = default;
};

template <class T>
using FingerprintResult = std::expected<T, FingerprintError>;

/// The state of one walk: the lambda variables in scope and the nesting entered so far.
struct FingerprintContext {
  static constexpr std::uint32_t scope_size = 16;

  std::array<std::optional<VarId>, scope_size> scope{};
  std::uint32_t bound = 0;  // variables in scope; only the first 16 are recorded
  const Plan* plan = nullptr;
  std::uint32_t depth = 1;  // the root counts as entered
  std::uint32_t limit = 0;

  /// Returns a fresh context for a walk from a root of `plan`: depth 1, limit max_depth + 1.
  [[nodiscard]] static FingerprintContext for_plan(const Plan& plan);
};

namespace fingerprint {
/// Fingerprints an expression of the context plan's arena; the caller has entered it, and
/// its children are entered here.
[[nodiscard]] FingerprintResult<Fingerprint> expr(FingerprintContext& context, ExprId id);
/// Fingerprints a plan node with its subtree; the caller has entered it.
[[nodiscard]] FingerprintResult<Fingerprint> plan(FingerprintContext& context, PlanId id);
/// Fingerprints a sub-plan reference: its key pairs, then the referenced node entered anew.
[[nodiscard]] FingerprintResult<Fingerprint> sub_plan(FingerprintContext& context, const SubPlan& sub_plan);
/// Fingerprints the subtree below `root` with a fresh context.
[[nodiscard]] FingerprintResult<Fingerprint> of_plan(const Plan& plan, PlanId root);
/// Returns the key a read is known by in the shape registries: XXH3-64, seed 1, of the
/// 8 little-endian bytes of the root's hash.
[[nodiscard]] std::uint64_t shape_key(const Fingerprint& root) noexcept;
}  // namespace fingerprint

}  // namespace vorel::ir
