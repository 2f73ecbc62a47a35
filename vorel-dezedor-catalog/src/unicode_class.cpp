#include "unicode_class.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vorel::catalog {

std::int32_t next_code_point(std::string_view text, std::size_t& offset) noexcept {
  UChar32 code_point = 0;
  auto index = std::int32_t(offset);
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), index, std::int32_t(text.size()), code_point);
  offset = std::size_t(index);
  return code_point;
}

bool is_alphabetic(std::int32_t code_point) noexcept {
  return code_point >= 0 && u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC);
}

bool is_alphanumeric(std::int32_t code_point) noexcept {
  if (code_point < 0) return false;
  if (is_alphabetic(code_point)) return true;
  const auto type = u_charType(code_point);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace vorel::catalog
