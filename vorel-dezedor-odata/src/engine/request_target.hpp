#pragma once
// The two parts of a request target the engine reads.
#include <string_view>

namespace vorel::odata {

struct RequestTarget {
  std::string_view path;
  std::string_view query;  // empty when the target has no "?"
};

/// Cuts a request target at its first "?" after dropping any "#" fragment; both parts view `target`.
[[nodiscard]] RequestTarget split_request_target(std::string_view target) noexcept;

}  // namespace vorel::odata
