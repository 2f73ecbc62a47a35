#pragma once
// How each IR value is stored in a SQLite file. SQLite has five storage classes; every kind it has
// no type for is kept as fixed-width text or as an integer, so that comparing and sorting the
// stored forms in SQL agrees with comparing the values.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::sqlite {

struct Blob {
  std::string bytes;
  friend bool operator==(const Blob&, const Blob&) = default;
};

/// A value as SQLite binds it: NULL, INTEGER, REAL, TEXT or BLOB.
using SqliteValue = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

/// The stored form of one parameter, or an evaluation error naming the limit it breaks. A decimal
/// is refused: its stored form depends on the column's scale, which the value does not know, so
/// the statement must carry `decimal_mantissa_at_scale` of it instead.
[[nodiscard]] std::expected<SqliteValue, ir::ExecError> bind_sqlite_value(const ir::Value& value);

/// The INTEGER a decimal column of scale `scale` stores for `value`: the value times 10^scale.
/// Refuses a value with more places than the column keeps (it would be cut) and a mantissa
/// beyond 64 bits.
[[nodiscard]] std::expected<ir::Value, ir::ExecError> decimal_mantissa_at_scale(const ir::Decimal& value,
                                                                                std::uint8_t scale);

/// "YYYY-MM-DD", years 0001 to 9999.
[[nodiscard]] std::expected<std::string, ir::ExecError> format_sqlite_date(const ir::Date& date);
/// "HH:MM:SS.ffffff": whole microseconds only.
[[nodiscard]] std::expected<std::string, ir::ExecError> format_sqlite_time(const ir::TimeOfDay& time);
/// "YYYY-MM-DDTHH:MM:SS.ffffffZ", the instant in UTC.
[[nodiscard]] std::expected<std::string, ir::ExecError> format_sqlite_datetime(const ir::DateTimeOffset& instant);

/// Converts a statement's parameters in order; the first refusal is the result.
[[nodiscard]] std::expected<std::vector<SqliteValue>, ir::ExecError> collect_bind_values(
    const std::vector<ir::Value>& params);

}  // namespace vorel::sqlite
