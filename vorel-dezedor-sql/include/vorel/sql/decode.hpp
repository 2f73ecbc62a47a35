#pragma once
// Reading database values that arrive as text into IR values of the declared type, and the
// value-error texts every SQL backend's decoder shares.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/ir/decimal.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/sql/error.hpp>

namespace vorel::sql {

/// Returns "value {sample}{ellipsis} {message}; {remedy}": the sample is the first 60
/// characters of the value and the ellipsis "..." when more followed.
[[nodiscard]] std::string format_value_error(std::string_view value, std::string_view message, std::string_view remedy);

/// The value-error text for a value of `kind` that does not read as that type.
[[nodiscard]] std::string text_value_error(ir::ScalarKind kind, std::string_view text);

/// Reads a scalar from its text form; nothing when the text is not of that type.
[[nodiscard]] std::optional<ir::Value> parse_text_scalar(const ir::ScalarType& type, std::string_view text);

/// Reads a scalar; the failure is the value-error text.
[[nodiscard]] std::expected<ir::Value, std::string> decode_text_scalar(const ir::ScalarType& type,
                                                                       std::string_view text);

/// Reads one database value of `type`; an absent text is SQL NULL. Collections read the
/// one-dimensional array literal.
[[nodiscard]] SqlResult<ir::Value> decode_text_value(const ir::IrType& type, std::optional<std::string_view> text);

/// Readers shared with the other backends' decoders.
[[nodiscard]] std::optional<ir::UInt128> parse_uint128_text(std::string_view text);
[[nodiscard]] std::optional<ir::Decimal> parse_decimal_text(std::string_view text);
[[nodiscard]] std::optional<double> parse_double_text(std::string_view text);
/// An even number of hexadecimal digits of either case, two a byte.
[[nodiscard]] std::optional<std::string> decode_hex_bytes(std::string_view text);

}  // namespace vorel::sql
