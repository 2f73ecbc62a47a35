// Literal tokens into IR values: numbers, strings, dates and times, GUIDs, prefixed literals,
// and the fold of literal arrays into one collection literal.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include <vorel/catalog/odata_literal.hpp>
#include <vorel/ir/decimal.hpp>

#include "parser/literal_bodies.hpp"
#include "parser/query_parser.hpp"

namespace vorel::odata_query {
namespace {

// A literal error: the span starts `offset` bytes into the literal (through the offset table even
// while an alias value is read) and ends at the token's end.
QueryParseError literal_error(const QueryParser& p, const Token& token, std::uint64_t offset, std::string message) {
  const std::uint64_t start = p.raw_offset(std::min<std::uint64_t>(token.start + offset, p.text.size()));
  return QueryParseError{.message = std::move(message), .kind = QueryParseErrorKind::invalid_literal, .start = start,
                         .end = std::max(start, p.raw_offset(token.end))};
}

[[nodiscard]] Result<ir::Value> read_number(const QueryParser& p, const Token& token) {
  std::string_view text = p.text_of(token);
  if (text.starts_with('+')) text.remove_prefix(1);
  const bool decimal_form = text.find('.') != std::string_view::npos;
  if (text.find_first_of("eE") != std::string_view::npos) {
    const std::string copy(text);
    errno = 0;
    const double value = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(value)) return std::unexpected(literal_error(p, token, 0, "double is out of range"));
    return ir::Value::double_(value);
  }
  if (!decimal_form) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) return ir::Value::int64(value);
  }
  auto decimal = ir::decimal_from_str(text);
  if (!decimal) {
    return std::unexpected(
        literal_error(p, token, 0, "number has more than 28 significant digits or is out of range"));
  }
  return ir::Value::decimal(*decimal);
}

std::string unquote_string(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    out.push_back(body[i]);
    if (body[i] == '\'') ++i;  // '' stands for one quote
  }
  return out;
}

// Dates, times, date-time offsets and GUIDs are read by the catalog's literal reader, which the
// JSON value reader shares; a fault's offset counts from the token's first byte.
template <class T>
[[nodiscard]] Result<ir::Value> read_with(const QueryParser& p, const Token& token,
                            catalog::LiteralRead<T> (*reader)(std::string_view)) {
  auto value = reader(p.text_of(token));
  if (!value) return std::unexpected(literal_error(p, token, value.error().offset, std::string(value.error().message)));
  return ir::Value(ir::Value::Storage(std::move(*value)));
}

[[nodiscard]] Result<ir::ExprId> read_prefixed(QueryParser& p, const Token& token, RawRange span) {
  const std::string_view literal = p.text_of(token);
  const std::size_t quote = literal.find('\'');
  const std::string_view prefix = literal.substr(0, quote);
  const std::string_view body = literal.substr(quote + 1, literal.size() - quote - 2);
  const std::uint64_t body_offset = quote + 1;
  auto fail = [&](std::size_t offset, std::string_view message) {
    return std::unexpected(literal_error(p, token, body_offset + offset, std::string(message)));
  };
  const std::string lowered = ascii_lower(prefix);
  if (lowered == "binary") {
    auto bytes = catalog::parse_binary_text(body);
    if (!bytes) return fail(bytes.error().offset, bytes.error().message);
    return p.add_node(ir::LiteralExpr{ir::Value::binary(ir::SharedText(std::move(*bytes)))}, span);
  }
  if (lowered == "duration") {
    auto value = catalog::parse_duration_text(body);
    if (!value) return fail(value.error().offset, value.error().message);
    return p.add_node(ir::LiteralExpr{ir::Value(ir::Value::Storage(*value))}, span);
  }
  if (lowered == "geography" || lowered == "geometry") {
    if (auto checked = check_geo_literal(body); !checked) return fail(checked.error().offset, checked.error().message);
    p.defer("a geo literal", span);
    return p.add_null(span);
  }
  if (prefix.find('.') != std::string_view::npos) {
    auto parsed = read_enum_body(body);
    if (!parsed) return fail(parsed.error().offset, parsed.error().message);
    if (parsed->mixed) {
      p.defer("an enum literal mixing member names and numbers", span);
      return p.add_null(span);
    }
    if (parsed->members.empty()) {
      return p.add_node(ir::LiteralExpr{ir::Value::enumeration(ir::SharedText(prefix), parsed->value)}, span);
    }
    std::vector<ir::SharedText> members;
    members.reserve(parsed->members.size());
    for (const auto member : parsed->members) members.emplace_back(member);
    return p.add_node(ir::EnumLiteralExpr{ir::SharedText(prefix), std::move(members)}, span);
  }
  const RawRange at = p.token_span(token);
  return std::unexpected(p.syntax(fmt::format("unknown literal prefix `{}`", prefix), {at.start, at.start}));
}

}  // namespace

Result<ir::ExprId> parse_literal(QueryParser& p, std::size_t token_index) {
  const Token token = p.tokens[token_index];
  const RawRange span = p.token_span(token);
  auto add = [&](ir::Value value) { return p.add_node(ir::LiteralExpr{std::move(value)}, span); };
  switch (token.kind) {
    case TokenKind::number: {
      VOREL_TRY_ASSIGN(ir::Value value, read_number(p, token));
      return add(std::move(value));
    }
    case TokenKind::negative_infinity: return add(ir::Value::double_(-std::numeric_limits<double>::infinity()));
    case TokenKind::string: {
      const std::string_view text = p.text_of(token);
      return add(ir::Value::string(unquote_string(text.substr(1, text.size() - 2))));
    }
    case TokenKind::date: {
      VOREL_TRY_ASSIGN(ir::Value value, read_with(p, token, catalog::parse_date_text));
      return add(std::move(value));
    }
    case TokenKind::date_time_offset: {
      VOREL_TRY_ASSIGN(ir::Value value, read_with(p, token, catalog::parse_date_time_offset_text));
      return add(std::move(value));
    }
    case TokenKind::time_of_day: {
      VOREL_TRY_ASSIGN(ir::Value value, read_with(p, token, catalog::parse_time_of_day_text));
      return add(std::move(value));
    }
    case TokenKind::guid: {
      VOREL_TRY_ASSIGN(ir::Value value, read_with(p, token, catalog::parse_guid_text));
      return add(std::move(value));
    }
    case TokenKind::prefixed_literal: return read_prefixed(p, token, span);
    default: break;
  }
  std::abort();  // "internal error: entered unreachable code: not a literal token"
}

Result<std::optional<ir::ExprId>> fold_literal_array(QueryParser& p, const std::vector<ir::ExprId>& items,
                                                     RawRange span) {
  std::optional<ir::ScalarType> element;
  std::vector<ir::Value> values;
  values.reserve(items.size());
  for (const ir::ExprId item : items) {
    const auto* literal = p.arena.node(item).get_if<ir::LiteralExpr>();
    if (!literal) return std::nullopt;
    const ir::IrType type = literal->value.ir_type();
    if (type.kind == ir::IrType::Kind::scalar) {
      if (!element) element = type.scalar;
      else if (!(*element == type.scalar)) return std::nullopt;
    } else if (type.kind != ir::IrType::Kind::null) {
      return std::nullopt;
    }
    values.push_back(literal->value);
  }
  if (!element) return std::nullopt;
  auto collection = ir::CollectionValue::make(*element, std::move(values));
  if (!collection) return std::nullopt;
  return p.add_node(ir::LiteralExpr{ir::Value(ir::Value::Storage(std::move(*collection)))}, span);
}

}  // namespace vorel::odata_query
