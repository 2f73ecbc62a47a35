// Bodies of geography/geometry and enumeration literals.
#include <charconv>

#include "parser/literal_bodies.hpp"
#include "parser/query_parser.hpp"

namespace vorel::odata_query {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over one geo text; every step returns false where it stopped.
struct GeoCursor {
  std::string_view text;
  std::size_t at = 0;

  bool eat(char c) {
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  bool word(std::string_view name) {
    if (at + name.size() > text.size() || !equals_ignoring_ascii_case(text.substr(at, name.size()), name)) return false;
    at += name.size();
    return true;
  }
  bool number() {
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (at >= text.size() || !is_digit(text[at])) return false;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at < text.size() && text[at] == '.') {
      ++at;
      if (at >= text.size() || !is_digit(text[at])) return false;
      while (at < text.size() && is_digit(text[at])) ++at;
    }
    return true;
  }
  bool position() {
    if (!number()) return false;
    int count = 1;
    while (count < 4 && at < text.size() && text[at] == ' ') {
      ++at;
      if (!number()) return false;
      ++count;
    }
    return count >= 2;
  }
  bool positions() {
    if (!position()) return false;
    while (eat(',')) {
      if (!position()) return false;
    }
    return true;
  }
  bool ring() { return eat('(') && positions() && eat(')'); }
  bool polygon_data() {
    if (!eat('(') || !ring()) return false;
    while (eat(',')) {
      if (!ring()) return false;
    }
    return eat(')');
  }
  template <class Item>
  bool optional_list(Item item) {
    if (!eat('(')) return false;
    if (eat(')')) return true;
    if (!item()) return false;
    while (eat(',')) {
      if (!item()) return false;
    }
    return eat(')');
  }
  bool geo_text() {
    // Longer names first: MultiPoint before Point would not matter, but GeometryCollection must
    // not be read as a prefix of anything else.
    if (word("GeometryCollection")) {
      if (!eat('(') || !geo_text()) return false;
      while (eat(',')) {
        if (!geo_text()) return false;
      }
      return eat(')');
    }
    if (word("MultiPolygon")) return optional_list([&] { return polygon_data(); });
    if (word("MultiLineString")) return optional_list([&] { return eat('(') && positions() && eat(')'); });
    if (word("MultiPoint")) return optional_list([&] { return eat('(') && position() && eat(')'); });
    if (word("Polygon")) return polygon_data();
    if (word("LineString")) return eat('(') && positions() && eat(')');
    if (word("Point")) return eat('(') && position() && eat(')');
    return false;
  }
};

bool is_name_start(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool is_name_part(unsigned char c) { return is_name_start(c) || is_digit(char(c)); }

}  // namespace

std::expected<void, BodyError> check_geo_literal(std::string_view body) {
  const BodyError invalid{0, "invalid geo literal"};
  if (body.size() < 4 || !equals_ignoring_ascii_case(body.substr(0, 4), "SRID")) {
    return std::unexpected(BodyError{0, invalid.message});
  }
  if (body.size() < 5 || body[4] != '=') return std::unexpected(BodyError{4, invalid.message});
  std::size_t at = 5;
  while (at < body.size() && is_digit(body[at])) ++at;
  if (at == 5 || at - 5 > 5) return std::unexpected(BodyError{5, invalid.message});
  if (at >= body.size() || body[at] != ';') return std::unexpected(BodyError{at, invalid.message});
  GeoCursor cursor{body, at + 1};
  if (!cursor.geo_text() || cursor.at != body.size()) return std::unexpected(BodyError{cursor.at, invalid.message});
  return {};
}

std::expected<EnumBody, BodyError> read_enum_body(std::string_view body) {
  EnumBody result;
  bool numbers = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = body.find(',', start);
    const std::string_view item = body.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::size_t signs = 0;
    while (signs < item.size() && (item[signs] == '+' || item[signs] == '-')) ++signs;
    const std::string_view digits = item.substr(signs);
    const bool all_digits = digits.size() <= 19 && std::all_of(digits.begin(), digits.end(), is_digit);
    if (all_digits) {
      std::string_view text = item;
      if (signs == 1 && text[0] == '+') text.remove_prefix(1);
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (signs > 1 || digits.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::unexpected(BodyError{start, "enum value is out of range"});
      }
      result.value |= value;
      numbers = true;
    } else if (!item.empty() && is_name_start(static_cast<unsigned char>(item[0])) &&
               std::all_of(item.begin(), item.end(), [](char c) { return is_name_part(static_cast<unsigned char>(c)); })) {
      result.members.push_back(item);
    } else {
      return std::unexpected(BodyError{start, "expected an enum member name or integer"});
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  result.mixed = numbers && !result.members.empty();
  return result;
}

}  // namespace vorel::odata_query
