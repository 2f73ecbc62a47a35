#pragma once
// What the expression and plan records of the fingerprint share.
#include <optional>

#include <vorel/ir/expr.hpp>
#include <vorel/ir/fingerprint.hpp>

namespace vorel::ir {

/// Makes a writer without a head: a plain XXH3-64 of whatever is appended.
struct FingerprintPlainHash {
  static FingerprintWriter make() { return FingerprintWriter(); }
};

namespace fingerprint {

/// Checks the id, steps the depth and fingerprints the expression.
[[nodiscard]] FingerprintResult<Fingerprint> enter_expr(FingerprintContext& context, ExprId id);
/// Checks the id, steps the depth, hides the enclosing lambda variables and fingerprints the node.
[[nodiscard]] FingerprintResult<Fingerprint> enter_plan(FingerprintContext& context, PlanId id);
/// Returns the fingerprint of the record that holds only kw("none").
[[nodiscard]] Fingerprint none();

inline const Collation* collation_of(const std::optional<Collation>& collation) {
  return collation ? &*collation : nullptr;
}

}  // namespace fingerprint
}  // namespace vorel::ir
