#include <vorel/metadata/lower_first.hpp>

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vorel::metadata {

std::string lower_first(std::string_view text) {
  if (text.empty()) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t offset = 0;
  UChar32 first = 0;
  U8_NEXT(bytes, offset, static_cast<std::int32_t>(text.size()), first);
  if (first < 0) return std::string(text);  // not UTF-8 at the start: nothing to map
  std::string lowered;
  icu::UnicodeString(first).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  lowered.append(text.substr(static_cast<std::size_t>(offset)));
  return lowered;
}

}  // namespace vorel::metadata
