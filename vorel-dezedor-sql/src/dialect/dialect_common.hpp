#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/sql/dialect.hpp>

namespace vorel::sql::detail {

[[nodiscard]] bool ascii_iequal(std::string_view a, std::string_view b) noexcept;
/// The dialect's own refusal of a string literal holding a NUL character.
[[nodiscard]] SqlError nul_literal_error(const Dialect& dialect);
/// Nulls never bind, and times below a microsecond do not store.
[[nodiscard]] std::optional<SqlError> shared_placeholder_checks(const ir::Value& value);
[[nodiscard]] std::int64_t value_year(const ir::Value& value);
/// The decimal digits of a decimal's mantissa, 1 for zero.
[[nodiscard]] unsigned mantissa_digits(const ir::Decimal& value);
[[nodiscard]] std::string row_type_refusal(std::string_view format, const ir::IrType& type);
/// A leaf cell of SQLite's nested rows: the text of the stored value (binary values as hex).
[[nodiscard]] std::expected<ir::Value, ir::ExecError> sqlite_nested_leaf(const ir::IrType& type, std::string_view text);

}  // namespace vorel::sql::detail
