#pragma once
// The plain value behind a column's DEFAULT as a database's catalog reports it, for comparing it
// with a field's declared default, and the text of a declared default in messages.
#include <optional>
#include <string>
#include <string_view>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::server {

/// Strips casts (trailing `::type`, `CAST(x AS type)`), one pair of parentheses and the quotes of
/// a quoted text from a catalog default, and returns what remains when it is a literal (a text, a
/// number or a boolean); nothing for an expression such as now() or a sequence draw.
[[nodiscard]] std::optional<std::string> normalize_column_default(std::string_view text);

/// Reads a normalized default as a value of the field's type; nothing when it cannot be read.
[[nodiscard]] std::optional<ir::Value> parse_default_literal(const catalog::EdmType& type, std::string_view text);

/// Writes a declared default for messages: texts without quotes, dates as 2024-01-31, times as
/// 08:30:00.500, numbers without an exponent.
[[nodiscard]] std::string render_default_value(const ir::Value& value);

/// Compares a column's default with a declared one: decimals and doubles by number, instants
/// whatever their offsets, anything else as equal values.
[[nodiscard]] bool same_default(const ir::Value& column, const ir::Value& declared);

}  // namespace vorel::server
