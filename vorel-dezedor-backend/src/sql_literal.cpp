#include <vorel/backend/sql_literal.hpp>

#include <cmath>

#include <fmt/format.h>

#include <vorel/ir/decimal.hpp>
#include <vorel/ir/value_text.hpp>

namespace vorel::backend {
namespace {

std::string time_text(const ir::TimeOfDay& time) {
  return fmt::format("{:02}:{:02}:{:02}.{:06}", time.seconds / 3600, time.seconds / 60 % 60, time.seconds % 60,
                     time.nanoseconds / 1000);
}

std::string guid_text(const ir::Guid& guid) {
  const std::string hex = hex_encode_lower(std::string_view(reinterpret_cast<const char*>(guid.bytes.data()), guid.bytes.size()));
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4), hex.substr(20));
}

// Seconds times 10^9 plus the nanosecond part, which is always added (-1.5 s is -2 s + 0.5 s).
std::optional<std::int64_t> duration_nanoseconds(const ir::Duration& duration) {
  std::int64_t whole = 0;
  if (__builtin_mul_overflow(duration.seconds, std::int64_t(1'000'000'000), &whole)) return std::nullopt;
  std::int64_t total = 0;
  if (__builtin_add_overflow(whole, std::int64_t(duration.nanoseconds), &total)) return std::nullopt;
  return total;
}

}  // namespace

std::string escape_quote_chars(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out += c;
    if (c == quote) out += c;
  }
  return out;
}

std::string format_sql_string_literal(std::string_view text, bool backslash_escapes) {
  const std::string escaped = backslash_escapes ? escape_quote_chars(text, '\\') : std::string(text);
  return "'" + escape_quote_chars(escaped, '\'') + "'";
}

std::string hex_encode_lower(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
  }
  return out;
}

SqlLiteralResult format_sql_literal(const ir::Value& value, bool backslash_escapes) {
  using Literal = SqlLiteral;
  const auto& storage = value.storage();
  if (std::holds_alternative<std::monostate>(storage)) return Literal{"NULL"};
  if (const auto* flag = std::get_if<bool>(&storage)) return Literal{*flag ? "TRUE" : "FALSE"};
  if (const auto* number = std::get_if<std::int64_t>(&storage)) return Literal{std::to_string(*number)};
  if (const auto* decimal = std::get_if<ir::Decimal>(&storage)) {
    std::string text;
    ir::append_decimal_text(text, *decimal);
    return Literal{std::move(text)};
  }
  if (const auto* number = std::get_if<double>(&storage)) {
    if (!std::isfinite(*number)) return Literal{NoGenericLiteral{}};
    return Literal{ir::format_double(*number)};
  }
  if (const auto* text = std::get_if<ir::StringValue>(&storage)) {
    return Literal{format_sql_string_literal(text->text.view(), backslash_escapes)};
  }
  if (const auto* date = std::get_if<ir::Date>(&storage)) {
    return Literal{format_sql_string_literal(ir::date_text(*date), backslash_escapes)};
  }
  if (const auto* time = std::get_if<ir::TimeOfDay>(&storage)) {
    return Literal{format_sql_string_literal(time_text(*time), backslash_escapes)};
  }
  if (const auto* duration = std::get_if<ir::Duration>(&storage)) {
    const auto nanoseconds = duration_nanoseconds(*duration);
    if (!nanoseconds) return std::unexpected(std::string("a duration too long for nanoseconds"));
    return Literal{std::to_string(*nanoseconds)};
  }
  if (const auto* guid = std::get_if<ir::Guid>(&storage)) {
    return Literal{format_sql_string_literal(guid_text(*guid), backslash_escapes)};
  }
  return Literal{NoGenericLiteral{}};
}

}  // namespace vorel::backend
