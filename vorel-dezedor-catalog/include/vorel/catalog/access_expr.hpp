#pragma once
// The access expressions a set's policy evaluates against a request's facts: tests of a fact
// (the caller's user id, a request or request-context value, a header, the client address)
// combined by all-of, any-of and not.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vorel/ir/value.hpp>

namespace vorel::catalog {

/// The request fact a test reads.
struct AccessSubject {
  enum class Kind : std::uint8_t { caller_user_id, request_value, context_value, request_header, caller_address };
  Kind kind = Kind::caller_user_id;
  std::string name;  // request_value, context_value, request_header (lower case)

  friend bool operator==(const AccessSubject&, const AccessSubject&) = default;
};

/// The comparisons read subject, operator, value in that order; the null tests take no value.
enum class AccessOp : std::uint8_t { eq, ne, gt, lt, ge, le, is_null, is_not_null };

struct AccessExpr {
  /// Holds when every member holds; an empty list always holds.
  struct AllOf {
    std::vector<AccessExpr> members;
    friend bool operator==(const AllOf&, const AllOf&) = default;
  };
  /// Holds when some member holds; an empty list never holds, so it denies everyone.
  struct AnyOf {
    std::vector<AccessExpr> members;
    friend bool operator==(const AnyOf&, const AnyOf&) = default;
  };
  struct Not {
    std::shared_ptr<const AccessExpr> operand;  // never null; immutable, so copies may share it
    friend bool operator==(const Not& a, const Not& b) { return *a.operand == *b.operand; }
  };
  struct Test {
    AccessSubject subject;
    AccessOp op = AccessOp::eq;
    std::optional<ir::Value> value;  // Boolean, Int64, Double or String; none for the null tests
    friend bool operator==(const Test&, const Test&) = default;
  };

  std::variant<AllOf, AnyOf, Not, Test> node;

  [[nodiscard]] static AccessExpr deny_everyone() { return AccessExpr{AnyOf{}}; }
  [[nodiscard]] static AccessExpr negate(AccessExpr operand) {
    return AccessExpr{Not{std::make_shared<const AccessExpr>(std::move(operand))}};
  }
  friend bool operator==(const AccessExpr& a, const AccessExpr& b) { return a.node == b.node; }
};

}  // namespace vorel::catalog
