#pragma once
#include <cstdint>
#include <string_view>

namespace vorel::definitions {

/// True when no element of `text` lies deeper than `limit`, judged by a byte scan that skips
/// comments, CDATA sections, processing instructions and declarations and ignores all else.
[[nodiscard]] bool nesting_within(std::string_view text, std::uint32_t limit);

}  // namespace vorel::definitions
