#include <vorel/metadata/identifier.hpp>

#include <cstddef>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vorel::metadata {
namespace {

constexpr std::size_t max_identifier_chars = 128;

bool is_letter(UChar32 c) noexcept { return c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }

bool is_letter_or_number(UChar32 c) noexcept {
  if (is_letter(c)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

bool is_simple_identifier(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  std::size_t count = 0;
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) return false;
    if (++count > max_identifier_chars) return false;
    if (!(count == 1 ? is_letter(c) : is_letter_or_number(c))) return false;
  }
  return count > 0;
}

}  // namespace vorel::metadata
