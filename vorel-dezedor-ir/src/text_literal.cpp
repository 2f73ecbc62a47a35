#include "text_literal.hpp"

#include <charconv>
#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace vorel::ir::text {
namespace {

std::optional<std::uint8_t> small_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
  return std::uint8_t(value);
}

// Reads "p,s" of decimal<p,s>; each part is "*" or a number 0 to 255.
std::optional<ScalarType> decimal_type(std::string_view inside) {
  const std::size_t comma = inside.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view parts[2] = {inside.substr(0, comma), inside.substr(comma + 1)};
  std::optional<std::uint8_t> values[2];
  for (int i = 0; i < 2; ++i) {
    if (parts[i] == "*") continue;
    values[i] = small_number(parts[i]);
    if (!values[i]) return std::nullopt;
  }
  return ScalarType::decimal(values[0], values[1]);
}

std::optional<ScalarType> plain_scalar(std::string_view word) {
  static constexpr std::pair<std::string_view, ScalarKind> names[] = {
      {"boolean", ScalarKind::boolean}, {"int64", ScalarKind::int64}, {"uint128", ScalarKind::uint128},
      {"decimal", ScalarKind::decimal}, {"double", ScalarKind::double_}, {"string", ScalarKind::string},
      {"date", ScalarKind::date}, {"timeofday", ScalarKind::time_of_day},
      {"datetimeoffset", ScalarKind::date_time_offset}, {"duration", ScalarKind::duration},
      {"guid", ScalarKind::guid}, {"binary", ScalarKind::binary}, {"json", ScalarKind::json}};
  for (const auto& [name, kind] : names) {
    if (word == name) return ScalarType::of(kind);
  }
  return std::nullopt;
}

// Returns the text between the first "<" and the final ">" after `head`.
std::optional<std::string_view> angle(std::string_view word, std::string_view head) {
  if (!word.starts_with(head) || word.size() < head.size() + 2 || word[head.size()] != '<' || word.back() != '>') {
    return std::nullopt;
  }
  return word.substr(head.size() + 1, word.size() - head.size() - 2);
}

std::optional<IrType> element_type(std::string_view word) {
  if (auto inside = angle(word, "struct")) return IrType::structured(SharedText(*inside));
  if (auto inside = angle(word, "enum")) return IrType::of(ScalarType::enumeration(SharedText(*inside)));
  if (auto inside = angle(word, "decimal")) {
    if (auto type = decimal_type(*inside)) return IrType::of(std::move(*type));
    return std::nullopt;
  }
  if (auto type = plain_scalar(word)) return IrType::of(std::move(*type));
  return std::nullopt;
}

std::optional<Value> binary_body(std::string_view body) {
  if (body.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(body.size() / 2);
  for (std::size_t i = 0; i < body.size(); i += 2) {
    unsigned byte = 0;
    const auto [end, error] = std::from_chars(body.data() + i, body.data() + i + 2, byte, 16);
    if (error != std::errc() || end != body.data() + i + 2) return std::nullopt;
    bytes.push_back(char(byte));
  }
  return Value::binary(SharedText(std::move(bytes)));
}

std::optional<Value> enum_body(std::string_view body) {
  const std::size_t colon = body.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view number = body.substr(colon + 1);
  std::int64_t value = 0;
  if (number.empty() || number.front() == '+') return std::nullopt;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return Value::enumeration(SharedText(body.substr(0, colon)), value);
}

std::optional<Value> prefixed_body(std::string_view word, std::string_view body) {
  if (word == "binary") return binary_body(body);
  if (word == "enum") return enum_body(body);
  static constexpr std::pair<std::string_view, ScalarKind> words[] = {
      {"date", ScalarKind::date}, {"timeofday", ScalarKind::time_of_day},
      {"datetimeoffset", ScalarKind::date_time_offset}, {"duration", ScalarKind::duration},
      {"guid", ScalarKind::guid}, {"uint128", ScalarKind::uint128}, {"json", ScalarKind::json}};
  for (const auto& [name, kind] : words) {
    if (word == name) return Value::parse_scalar(ScalarType::of(kind), body);
  }
  return std::nullopt;
}

std::optional<Value> number_word(std::string_view word) {
  if (word.empty()) return std::nullopt;
  const char last = word.back();
  if (last == 'd') return Value::parse_scalar(ScalarType::of(ScalarKind::double_), word.substr(0, word.size() - 1));
  if (last == 'm') return Value::parse_scalar(ScalarType::decimal(std::nullopt, std::nullopt), word.substr(0, word.size() - 1));
  return Value::parse_scalar(ScalarType::of(ScalarKind::int64), word);
}

}  // namespace

std::expected<Value, TextError> parse_literal(const Token& token) {
  switch (token.kind) {
    case Token::Kind::quoted: return Value::string(token.text);
    case Token::Kind::prefixed:
      if (auto value = prefixed_body(token.prefix, token.text)) return std::move(*value);
      return std::unexpected(TextError{fmt::format("invalid {} literal", token.prefix), token.start});
    case Token::Kind::word:
      if (token.text == "null") return Value::null();
      if (token.text == "true") return Value::boolean(true);
      if (token.text == "false") return Value::boolean(false);
      if (auto value = number_word(token.text)) return std::move(*value);
      return std::unexpected(TextError{"invalid number literal", token.start});
    default: return std::unexpected(TextError{"expected an expression", token.start});
  }
}

std::optional<IrType> parse_type(std::string_view word) {
  if (word == "null") return IrType::null();
  if (auto inside = angle(word, "collection")) {
    auto element = element_type(*inside);
    if (!element) return std::nullopt;
    if (element->kind == IrType::Kind::structured) return IrType::collection_of_struct(element->struct_name);
    return IrType::collection_of(element->scalar);
  }
  return element_type(word);
}

}  // namespace vorel::ir::text
