#include <vorel/odata/path_scan.hpp>

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vorel::odata {
namespace {

// Whether every character is a letter, a digit (Unicode) or "_"; empty text is not a name part.
bool is_name_part(std::string_view text) {
  if (text.empty()) return false;
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
    if (c < 0) return false;
    if (c != '_' && !u_isalnum(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::size_t>> scan_separators(std::string_view text, char separator, bool first_only,
                                                        bool quotes_inside_parentheses_only) {
  std::vector<std::size_t> offsets;
  std::size_t depth = 0;
  bool in_quote = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool quotes_active = !quotes_inside_parentheses_only || depth > 0;
    if (quotes_active) {
      if (text.compare(i, 3, "%27") == 0) {
        in_quote = !in_quote;
        i += 2;
        continue;
      }
      if (text[i] == '\'') {
        in_quote = !in_quote;
        continue;
      }
    }
    if (in_quote) continue;
    const char c = text[i];
    if (c == separator && depth == 0) {
      offsets.push_back(i);
      if (first_only) return offsets;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) return std::nullopt;
      --depth;
    }
  }
  if (depth != 0 || in_quote) return std::nullopt;
  return offsets;
}

std::optional<std::vector<std::string_view>> split_top_level(std::string_view text, char separator,
                                                             bool quotes_inside_parentheses_only) {
  auto offsets = scan_separators(text, separator, false, quotes_inside_parentheses_only);
  if (!offsets) return std::nullopt;
  std::vector<std::string_view> pieces;
  pieces.reserve(offsets->size() + 1);
  std::size_t start = 0;
  for (const std::size_t offset : *offsets) {
    pieces.push_back(text.substr(start, offset - start));
    start = offset + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

bool segment_is(std::string_view segment, std::string_view literal) noexcept {
  if (segment == literal) return true;
  return segment.starts_with("%24") && segment.size() == literal.size() + 2 && !literal.empty() &&
         segment.substr(3) == literal.substr(1);
}

std::optional<QualifiedCall> parse_qualified_call(std::string_view text) {
  QualifiedCall call;
  std::string_view head = text;
  if (const auto open = text.find('('); open != std::string_view::npos) {
    if (!text.ends_with(')') || open + 1 == text.size()) return std::nullopt;
    call.arguments = text.substr(open + 1, text.size() - open - 2);
    head = text.substr(0, open);
  }
  const auto dot = head.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  call.name = head.substr(dot + 1);
  call.namespace_ = head.substr(0, dot);
  if (!is_name_part(call.name)) return std::nullopt;
  std::string_view rest = call.namespace_;
  while (true) {
    const auto next = rest.find('.');
    if (!is_name_part(rest.substr(0, next))) return std::nullopt;
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return call;
}

std::optional<std::size_t> find_open_paren(std::string_view text) noexcept {
  const auto open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  return open;
}

std::optional<SegmentParts> split_segment_parens(std::string_view segment) {
  auto open = scan_separators(segment, '(', true, false);
  if (!open) return std::nullopt;
  if (open->empty()) return SegmentParts{segment, std::nullopt};
  const std::size_t at = open->front();
  if (!segment.ends_with(')') || at + 1 == segment.size()) return std::nullopt;
  return SegmentParts{segment.substr(0, at), segment.substr(at + 1, segment.size() - at - 2)};
}

}  // namespace vorel::odata
