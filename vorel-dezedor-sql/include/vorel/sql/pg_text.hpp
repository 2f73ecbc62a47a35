#pragma once
// PostgreSQL result values in binary wire form, written as the text PostgreSQL prints for them,
// so that one text decoder reads the values of every backend.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/ir/exec_error.hpp>

namespace vorel::sql {

/// PostgreSQL type ids read here.
namespace pg_type {
inline constexpr std::uint32_t boolean = 16, int8 = 20, int2 = 21, int4 = 23, text = 25, json = 114, float4 = 700,
                               float8 = 701, unknown = 705, bpchar = 1042, varchar = 1043, date = 1082, time = 1083,
                               timestamp = 1114, timestamptz = 1184, numeric = 1700, uuid = 2950, name = 19,
                               character = 18;
}  // namespace pg_type

/// The text of one binary column value; nothing for SQL NULL. Text-like values and json come
/// back as views of `bytes`; every other text is written into `buffer`, which is cleared first.
/// `column` (0-based) names the column in the errors of the plain conversions.
[[nodiscard]] std::expected<std::optional<std::string_view>, ir::ExecError> pg_value_text(
    std::uint32_t type, std::optional<std::string_view> bytes, std::size_t column, std::string& buffer);

}  // namespace vorel::sql
