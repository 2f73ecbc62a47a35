#pragma once
#include <string>
#include <string_view>

namespace vorel::metadata {

/// Returns `text` with its first character replaced by its full Unicode lowercase mapping
/// ("Ärzte" -> "ärzte"); the empty text stays empty.
[[nodiscard]] std::string lower_first(std::string_view text);

}  // namespace vorel::metadata
