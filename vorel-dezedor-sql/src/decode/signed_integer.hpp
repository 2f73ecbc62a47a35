#pragma once
// Integer cells of nested results, read exactly as written.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorel::sql {

/// A signed decimal integer within 64 bits: an optional sign, then at least one digit and digits
/// only; nothing for any other text.
[[nodiscard]] std::optional<std::int64_t> signed_integer(std::string_view text);

}  // namespace vorel::sql
