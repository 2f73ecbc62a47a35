#include "xml/unicode_space.hpp"

#include <cstddef>
#include <cstdint>

namespace vorel::definitions {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 sequence at `at`; gives its length 0 for a byte that starts none.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = static_cast<unsigned char>(text[at]);
  std::size_t count = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
  if (count == 0 || at + count > text.size()) {
    length = 0;
    return 0;
  }
  char32_t c = count == 1 ? byte : byte & (0x7F >> count);
  for (std::size_t i = 1; i < count; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  length = count;
  return c;
}

// Gives the start of the UTF-8 sequence that ends just before `end`.
std::size_t start_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    const char32_t c = decode_at(text, begin, length);
    if (length == 0 || !is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = start_before(text, end);
    std::size_t length = 0;
    const char32_t c = decode_at(text, start, length);
    if (length == 0 || start + length != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace vorel::definitions
