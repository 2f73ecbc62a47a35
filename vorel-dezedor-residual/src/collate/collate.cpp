#include <vorel/residual/collate.hpp>

#include <algorithm>

#include <unicode/stringpiece.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace vorel::residual {
namespace {

bool is_ascii(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80u) == 0; });
}

Result<std::uint8_t> code_of(const std::optional<ir::Collation>& collation, std::string_view unresolved_text) {
  if (!collation) return no_collation_code;
  if (collation->name.kind == ir::CollationName::Kind::unresolved) {
    return std::unexpected(Error::unsupported(std::string(unresolved_text)));
  }
  return std::uint8_t(collation->case_mode);
}

}  // namespace

Result<std::uint8_t> collation_code(const std::optional<ir::Collation>& collation) {
  return code_of(collation, "unresolved collation");
}

Result<std::uint8_t> key_collation_code(const std::optional<ir::Collation>& collation) {
  return code_of(collation, "unresolved key collation");
}

ir::FoldedText fold_text(std::uint8_t code, std::string_view text) {
  switch (code) {
    case 1: return ir::fold_case(ir::CaseMode::ascii_insensitive, text);
    case 2:
      // Lowercasing ASCII text needs no Unicode tables: no ASCII letter has a special mapping.
      if (is_ascii(text)) return ir::fold_case(ir::CaseMode::ascii_insensitive, text);
      return ir::fold_case(ir::CaseMode::insensitive, text);
    default: return ir::FoldedText(text);
  }
}

Result<std::strong_ordering> compare_strings(std::uint8_t code, std::string_view a, std::string_view b) {
  if (code == no_collation_code) {
    return std::unexpected(Error::evaluation("a string comparison without a collation reached the executor"));
  }
  const auto folded_a = fold_text(code, a);
  const auto folded_b = fold_text(code, b);
  const int order = folded_a.view().compare(folded_b.view());  // bytes of UTF-8: code point order
  return order < 0 ? std::strong_ordering::less : order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    char32_t code_point = length == 1 ? lead : lead & (0xFFu >> (length + 1));
    bool valid = true;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = valid && (next & 0xC0u) == 0x80u;
      code_point = (code_point << 6) | (next & 0x3Fu);
    }
    if (!valid) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    out.push_back(code_point);
    i += length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

std::size_t code_point_count(std::string_view text) noexcept {
  return std::size_t(std::count_if(text.begin(), text.end(),
                                   [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

std::u32string folded_code_points(std::uint8_t code, std::string_view text) {
  return decode_utf8(fold_text(code, text).view());
}

std::optional<std::size_t> collated_find(std::uint8_t code, std::string_view haystack, std::string_view needle) {
  const auto folded_hay = fold_text(code, haystack);
  const auto folded_pin = fold_text(code, needle);
  if (is_ascii(folded_hay.view())) {
    // ASCII text: bytes are code points, so the byte search gives the position directly.
    const std::size_t found = folded_hay.view().find(folded_pin.view());
    if (found == std::string_view::npos) return std::nullopt;
    return found;
  }
  const std::u32string hay = decode_utf8(folded_hay.view());
  const std::u32string pin = decode_utf8(folded_pin.view());
  if (pin.empty()) return 0;
  if (pin.size() > hay.size()) return std::nullopt;
  const std::size_t found = hay.find(pin);
  if (found == std::u32string::npos) return std::nullopt;
  return found;
}

bool collated_starts_with(std::uint8_t code, std::string_view text, std::string_view prefix) {
  return fold_text(code, text).view().starts_with(fold_text(code, prefix).view());
}

bool collated_ends_with(std::uint8_t code, std::string_view text, std::string_view suffix) {
  return fold_text(code, text).view().ends_with(fold_text(code, suffix).view());
}

std::string lower_text(std::string_view text) {
  const auto folded = fold_text(2, text);
  return std::string(folded.view());
}

std::string upper_text(std::string_view text) {
  std::string out;
  if (is_ascii(text)) {
    out.assign(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return out;
  }
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace vorel::residual
