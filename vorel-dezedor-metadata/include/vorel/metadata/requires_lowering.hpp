#pragma once
// A `requires` attribute of a definition turned, once at model build, into the access
// expression the set's policy evaluates per request.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vorel/catalog/access_expr.hpp>

namespace vorel::metadata {

struct RequiresLowering {
  enum class Kind : std::uint8_t {
    unrestricted,  // the text always holds
    unsupported,   // the text cannot be translated: the caller denies what it guards
    requirement,   // `requirement` is to be stored
  };
  Kind kind = Kind::unsupported;
  std::optional<catalog::AccessExpr> requirement;

  friend bool operator==(const RequiresLowering&, const RequiresLowering&) = default;
};

/// Lowers a `requires` text (trimmed by the caller) against the names of the service's declared
/// request-context values. Only constant texts are understood so far: true, false and single
/// literals; every text that reads something is unsupported, so the caller denies it.
[[nodiscard]] RequiresLowering lower_requires(std::string_view text, std::span<const std::string> context_values);

}  // namespace vorel::metadata
