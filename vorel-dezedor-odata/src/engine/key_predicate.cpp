#include <vorel/odata/key_predicate.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/catalog/odata_literal.hpp>
#include <vorel/ir/decimal.hpp>
#include <vorel/odata/path_scan.hpp>
#include <vorel/odata_query/tokenize.hpp>
#include <vorel/platform/utf8_text.hpp>

#include "engine/ascii.hpp"

namespace vorel::odata {
namespace {

using catalog::EdmKind;
using odata_query::TokenKind;

// The range of an integer type.
std::pair<std::int64_t, std::int64_t> integer_range(EdmKind kind) {
  switch (kind) {
    case EdmKind::byte: return {0, 255};
    case EdmKind::sbyte: return {-128, 127};
    case EdmKind::int16: return {-32768, 32767};
    case EdmKind::int32: return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    default: return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  }
}

// Whether `text` is an optional "-" and decimal digits whose value lies in the range of the integer type.
bool is_integer_of(EdmKind kind, std::string_view text) {
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return false;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return false;  // out of range of Int64 too
  const auto [low, high] = integer_range(kind);
  return value >= low && value <= high;
}

bool is_alias(std::string_view text) {
  if (text.size() < 2 || text[0] != '@') return false;
  for (const char c : text.substr(1)) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Whether a number token reads as a value the way $filter reads it: a finite double when it has an
// exponent, else an Int64, else a decimal of at most 28 significant digits.
bool number_reads(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.find_first_of("eE") != std::string_view::npos) {
    return std::isfinite(std::strtod(std::string(text).c_str(), nullptr));
  }
  if (text.find('.') == std::string_view::npos) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) return true;
  }
  return ir::decimal_from_str(text).has_value();
}

// The text between the quotes of duration'...' or binary'...'.
std::string_view prefixed_body(std::string_view text) {
  const std::size_t quote = text.find('\'');
  return text.substr(quote + 1, text.size() - quote - 2);
}

// Whether one token of this kind and text is a literal of the key property's type. The lexer
// knows literals by their shape only ("2024-02-30" is a date token); the value must also read,
// as the filter the key becomes will read it.
bool literal_fits(const catalog::EdmType& type, TokenKind kind, std::string_view text) {
  switch (type.kind) {
    case EdmKind::string:
    case EdmKind::encoded:
      return kind == TokenKind::string;
    case EdmKind::boolean:
      return kind == TokenKind::name && (text == "true" || text == "false");
    case EdmKind::byte:
    case EdmKind::sbyte:
    case EdmKind::int16:
    case EdmKind::int32:
    case EdmKind::int64:
      return kind == TokenKind::number && is_integer_of(type.kind, text);
    case EdmKind::single:
    case EdmKind::double_:
      return (kind == TokenKind::number && number_reads(text)) || kind == TokenKind::negative_infinity ||
             (kind == TokenKind::name && (text == "INF" || text == "NaN"));
    case EdmKind::decimal:
      return kind == TokenKind::number && number_reads(text);
    case EdmKind::date:
      return kind == TokenKind::date && catalog::parse_date_text(text).has_value();
    case EdmKind::time_of_day:
      return kind == TokenKind::time_of_day && catalog::parse_time_of_day_text(text).has_value();
    case EdmKind::date_time_offset:
      return kind == TokenKind::date_time_offset && catalog::parse_date_time_offset_text(text).has_value();
    case EdmKind::guid:
      return kind == TokenKind::guid && catalog::parse_guid_text(text).has_value();
    case EdmKind::duration:
      return kind == TokenKind::prefixed_literal && text.starts_with("duration'") &&
             catalog::parse_duration_text(prefixed_body(text)).has_value();
    case EdmKind::binary:
      return kind == TokenKind::prefixed_literal && text.starts_with("binary'") &&
             catalog::parse_binary_text(prefixed_body(text)).has_value();
  }
  return false;
}

// Whether `value` (decoded) is exactly one literal of the type: one token covering all of it.
bool is_one_literal(const catalog::EdmType& type, std::string_view value) {
  const auto tokens = odata_query::tokenize(value);
  return tokens.size() == 1 && tokens[0].start == 0 && tokens[0].end == value.size() &&
         literal_fits(type, tokens[0].kind, value);
}

std::string not_a_literal(std::string_view value, std::string_view property, const catalog::EdmType& type) {
  return fmt::format("the value `{}` of the key property `{}` is not one {} literal", value, property, type.edm_name());
}

// Checks that `value` (decoded) is exactly one literal of the property's type or an alias.
[[nodiscard]] Result<std::string> key_literal(const catalog::EntitySet& set, const catalog::CatalogProperty& property,
                                std::string value) {
  if (is_alias(value) || is_one_literal(property.type, value)) return value;
  return std::unexpected(key_predicate_error(set, not_a_literal(value, property.name.view(), property.type)));
}

const catalog::CatalogProperty& key_property(const catalog::EntitySet& set, std::string_view name) {
  // The catalog guarantees that every key is a property of its set.
  const auto* property = catalog::find_property_by_name(set.properties, name);
  if (property == nullptr) {
    static const catalog::CatalogProperty missing{};
    return missing;
  }
  return *property;
}

bool names_a_pair(std::string_view piece, std::size_t equals) {
  if (equals == std::string_view::npos || equals == 0) return false;
  const std::string_view before = piece.substr(0, equals);
  return before.find('\'') == std::string_view::npos && before.find("%27") == std::string_view::npos;
}

}  // namespace

ODataError key_predicate_error(const catalog::EntitySet& set, std::string message) {
  return invalid_request(std::move(message)).with_target(std::string(set.name.view()));
}

std::string KeyFilter::filter_text() const {
  std::string out;
  for (const auto& pair : pairs) {
    if (!out.empty()) out += "%20and%20";
    out += percent_encode_unreserved(fmt::format("{} eq {}", pair.property.view(), pair.literal));
  }
  return out;
}

Result<KeyFilter> parse_key_predicate(const catalog::EntitySet& set, std::string_view text) {
  auto pieces = split_top_level(text, ',', false);
  if (!pieces) return std::unexpected(key_predicate_error(set, "the key predicate has unbalanced parentheses or quotes"));

  KeyFilter key;
  if (pieces->size() == 1) {
    const std::string_view piece = pieces->front();
    if (!names_a_pair(piece, piece.find('='))) {
      if (set.keys.size() != 1) {
        return std::unexpected(
            key_predicate_error(set, fmt::format("`{}` has a composite key; name each key property", set.name.view())));
      }
      const std::string_view value = platform::trim_unicode_space(piece);
      if (value.empty()) return std::unexpected(key_predicate_error(set, "the key predicate is empty"));
      auto decoded = percent_decode_strict(value);
      if (!decoded) return std::unexpected(key_predicate_error(set, "malformed key value"));
      const auto& property = key_property(set, set.keys.front().view());
      auto literal = key_literal(set, property, std::string(platform::trim_unicode_space(*decoded)));
      if (!literal) return std::unexpected(std::move(literal.error()));
      key.pairs.push_back({set.keys.front(), std::move(*literal), property.type});
      return key;
    }
  }

  for (const std::string_view piece : *pieces) {
    const auto equals = piece.find('=');
    if (!names_a_pair(piece, equals)) {
      return std::unexpected(
          key_predicate_error(set, fmt::format("`{}`: a composite key predicate names every key property", piece)));
    }
    auto name = percent_decode_strict(platform::trim_unicode_space(piece.substr(0, equals)));
    if (!name) return std::unexpected(key_predicate_error(set, "malformed key property name"));
    const ir::SharedText* key_name = nullptr;
    for (const auto& candidate : set.keys) {
      if (candidate == *name) key_name = &candidate;
    }
    if (key_name == nullptr) {
      return std::unexpected(
          key_predicate_error(set, fmt::format("`{}` is not a key property of `{}`", *name, set.name.view())));
    }
    for (const auto& earlier : key.pairs) {
      if (earlier.property == *name) {
        return std::unexpected(key_predicate_error(set, fmt::format("key property `{}` is given twice", *name)));
      }
    }
    const std::string_view raw_value = platform::trim_unicode_space(piece.substr(equals + 1));
    auto decoded = percent_decode_strict(raw_value);
    if (!decoded) return std::unexpected(key_predicate_error(set, "malformed key value"));
    const auto& property = key_property(set, key_name->view());
    auto literal = key_literal(set, property, std::string(platform::trim_unicode_space(*decoded)));
    if (!literal) return std::unexpected(std::move(literal.error()));
    key.pairs.push_back({*key_name, std::move(*literal), property.type});
  }
  if (key.pairs.size() != set.keys.size()) {
    return std::unexpected(key_predicate_error(
        set, fmt::format("the key predicate must give all {} key properties of `{}`", set.keys.size(), set.name.view())));
  }
  return key;
}

Result<void> bind_key_aliases(KeyFilter& key, const std::unordered_map<std::string, std::string>& aliases) {
  for (auto& pair : key.pairs) {
    if (!is_alias(pair.literal)) continue;
    const std::string name = pair.literal.substr(1);
    const auto found = aliases.find(name);
    if (found == aliases.end()) {
      return std::unexpected(
          invalid_request(fmt::format("the parameter alias `@{}` of the key property `{}` has no value", name,
                                      pair.property.view()))
              .with_target("@" + name));
    }
    auto decoded = percent_decode_strict(plus_as_space(found->second));
    if (!decoded) return std::unexpected(invalid_request("malformed key value").with_target("@" + name));
    std::string value(platform::trim_unicode_space(*decoded));
    // An alias may not name another alias: its value is the literal itself.
    if (!is_one_literal(pair.type, value)) {
      return std::unexpected(invalid_request(not_a_literal(value, pair.property.view(), pair.type)).with_target("@" + name));
    }
    pair.literal = std::move(value);
  }
  return {};
}

Result<KeyFilter> key_segments_to_filter(const catalog::EntitySet& set, const std::vector<std::string_view>& segments,
                                         std::size_t count) {
  KeyFilter key;
  const std::size_t taken = std::min({count, set.keys.size(), segments.size()});
  for (std::size_t i = 0; i < taken; ++i) {
    auto decoded = percent_decode_strict(segments[i]);
    if (!decoded) return std::unexpected(invalid_request("malformed key segment"));
    const auto& property = key_property(set, set.keys[i].view());
    std::string value;
    if (property.type.kind == EdmKind::string || property.type.kind == EdmKind::encoded) {
      // A text key written as a segment is the text itself: quote it as a literal, so that it
      // can never read as a property or an expression.
      value += '\'';
      for (const char c : *decoded) {
        value += c;
        if (c == '\'') value += '\'';
      }
      value += '\'';
    } else {
      value = std::move(*decoded);
    }
    auto literal = key_literal(set, property, std::move(value));
    if (!literal) return std::unexpected(std::move(literal.error()));
    key.pairs.push_back({set.keys[i], std::move(*literal), property.type});
  }
  return key;
}

}  // namespace vorel::odata
