#pragma once
// Removal of the `vorel.explain` query parameter before the query reaches the engine.
#include <optional>
#include <string>
#include <string_view>

namespace vorel::server {

struct StrippedQuery {
  std::optional<std::string> rest;  // the other parameters in order, joined by '&'; none when none remain
  bool explain = false;             // some removed parameter had the value "true" in any letter case
};

/// Removes every parameter named exactly "vorel.explain" from the undecoded query text.
[[nodiscard]] StrippedQuery strip_explain_param(std::string_view query);

}  // namespace vorel::server
