#pragma once
// Patterns of field checks are published to clients unchanged, so they must read alike in
// other regular-expression engines: only a portable subset of the syntax is accepted.
#include <optional>
#include <string>
#include <string_view>

namespace vorel::metadata {

/// Returns nothing when the whole pattern lies in the portable subset, else the message naming
/// the construct that does not ("nothing to repeat", "unbalanced `)`").
[[nodiscard]] std::optional<std::string> check_portable_pattern(std::string_view pattern);

}  // namespace vorel::metadata
