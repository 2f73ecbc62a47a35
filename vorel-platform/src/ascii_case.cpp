#include <vorel/platform/ascii_case.hpp>

namespace vorel::platform {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view first, std::string_view second) noexcept {
  if (first.size() != second.size()) return false;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (ascii_lower(first[i]) != ascii_lower(second[i])) return false;
  }
  return true;
}

}  // namespace vorel::platform
