#pragma once
// The SQL literal text of IR values, for what cannot be a bound parameter (column defaults in
// DDL), and the two quoting rules all generated SQL relies on.
#include <string>
#include <string_view>
#include <expected>
#include <variant>

#include <vorel/ir/value.hpp>

namespace vorel::backend {

/// The value's kind has no literal common to every SQL database; the dialect renders it or
/// refuses it.
struct NoGenericLiteral {
  friend bool operator==(NoGenericLiteral, NoGenericLiteral) = default;
};
/// A literal text, no generic form, or why the value cannot be written as a literal.
struct SqlLiteral {
  std::variant<std::string, NoGenericLiteral> text;
  friend bool operator==(const SqlLiteral&, const SqlLiteral&) = default;
};
using SqlLiteralResult = std::expected<SqlLiteral, std::string>;

/// Writes the value as SQL text; `backslash_escapes` for databases whose strings treat a
/// backslash as an escape character.
[[nodiscard]] SqlLiteralResult format_sql_literal(const ir::Value& value, bool backslash_escapes);
/// Quotes a text as an SQL string: backslashes doubled first in backslash mode, quotes doubled.
[[nodiscard]] std::string format_sql_string_literal(std::string_view text, bool backslash_escapes);
/// Doubles every occurrence of the one-byte quote character.
[[nodiscard]] std::string escape_quote_chars(std::string_view text, char quote);
/// Two lower-case hexadecimal digits per byte.
[[nodiscard]] std::string hex_encode_lower(std::string_view bytes);

}  // namespace vorel::backend
