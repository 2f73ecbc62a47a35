// Leaf cells of nested rows written as cell objects: the dialect reads the text the JSON held.
#include <fmt/format.h>

#include <vorel/sql/decode.hpp>
#include <vorel/sql/dialect.hpp>

#include "dialect/dialect_common.hpp"

namespace vorel::sql {
namespace {

using Result = std::expected<ir::Value, ir::ExecError>;

ir::ExecError evaluation(std::string text) { return ir::ExecError::Evaluation{ir::SharedText(text)}; }

// A signed decimal integer within 64 bits: an optional sign, then digits only.
std::optional<std::int64_t> integer_text(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = std::uint64_t(c - '0');
    if (magnitude > (std::uint64_t(INT64_MAX) + 1 - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative && magnitude > std::uint64_t(INT64_MAX)) return std::nullopt;
  return negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
}

Result integer_or_error(const ir::ScalarType& scalar, std::string_view text, std::int64_t& out) {
  auto n = integer_text(text);
  if (!n) return std::unexpected(evaluation(text_value_error(scalar.kind, text)));
  out = *n;
  return ir::Value::null();
}

// Decimals are stored as their mantissa at the declared scale; a decimal text reads as written.
Result sqlite_decimal(const ir::ScalarType& scalar, std::string_view text) {
  if (text.find_first_of(".eE") != std::string_view::npos || !scalar.scale) {
    if (auto parsed = parse_decimal_text(text)) return ir::Value::decimal(*parsed);
    return std::unexpected(evaluation(text_value_error(scalar.kind, text)));
  }
  std::int64_t m = 0;
  if (auto read = integer_or_error(scalar, text, m); !read) return read;
  const bool negative = m < 0;
  const ir::UInt128 magnitude = negative ? ir::UInt128(-(m + 1)) + 1 : ir::UInt128(m);
  if (scalar.precision) {
    unsigned digits = 1;
    for (ir::UInt128 rest = magnitude / 10; rest != 0; rest /= 10) ++digits;
    if (digits > *scalar.precision) {
      return std::unexpected(evaluation(format_value_error(
          text, fmt::format("(scale {}) exceeds the declared Precision {}", unsigned(*scalar.scale), unsigned(*scalar.precision)),
          "widen the property's Precision, or correct the data")));
    }
  }
  return ir::Value::decimal(ir::Decimal{magnitude, *scalar.scale, negative && magnitude != 0});
}

}  // namespace

std::expected<ir::Value, ir::ExecError> Dialect::decode_nested_leaf(const ir::IrType&, std::string_view) const {
  return std::unexpected(ir::ExecError::Unsupported{ir::SharedText("external nested leaf decode")});
}

namespace detail {

std::expected<ir::Value, ir::ExecError> sqlite_nested_leaf(const ir::IrType& type, std::string_view text) {
  using K = ir::ScalarKind;
  if (type.kind != ir::IrType::Kind::scalar) {
    auto value = decode_text_value(type, text);
    if (!value) return std::unexpected(to_exec_error(std::move(value.error())));
    return std::move(*value);
  }
  const auto& scalar = type.scalar;
  std::int64_t n = 0;
  switch (scalar.kind) {
    case K::boolean:
      if (text == "1") return ir::Value::boolean(true);
      if (text == "0") return ir::Value::boolean(false);
      return std::unexpected(evaluation(format_value_error(text, "is not 0 or 1", "correct the data or declare the property Edm.Int64")));
    case K::int64:
      if (auto read = integer_or_error(scalar, text, n); !read) return read;
      return ir::Value::int64(n);
    case K::enum_:
      if (auto read = integer_or_error(scalar, text, n); !read) return read;
      return ir::Value::enumeration(scalar.enum_name, n);
    case K::decimal: return sqlite_decimal(scalar, text);
    case K::binary: {
      auto bytes = decode_hex_bytes(text);
      if (!bytes) return std::unexpected(evaluation(text_value_error(scalar.kind, text)));
      return ir::Value::binary(ir::SharedText(std::move(*bytes)));
    }
    case K::date_time_offset: {
      // Stored as "YYYY-MM-DDTHH:MM:SS.ffffffZ"; the text reader takes "date time+offset".
      std::string spaced(text);
      if (spaced.size() > 10 && spaced[10] == 'T') spaced[10] = ' ';
      if (!spaced.empty() && spaced.back() == 'Z') spaced.replace(spaced.size() - 1, 1, "+00:00");
      if (auto value = parse_text_scalar(scalar, spaced)) return std::move(*value);
      return std::unexpected(evaluation(text_value_error(scalar.kind, text)));
    }
    default: break;
  }
  auto value = decode_text_scalar(scalar, text);
  if (!value) return std::unexpected(evaluation(std::move(value.error())));
  return std::move(*value);
}

}  // namespace detail
}  // namespace vorel::sql
