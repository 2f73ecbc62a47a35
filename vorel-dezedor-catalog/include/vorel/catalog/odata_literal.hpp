#pragma once
// Readers of the OData literal forms of dates, times, GUIDs, durations and binary values, as
// written in URLs and inside JSON strings. The query parser reads its literals with these too.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/ir/value.hpp>

namespace vorel::catalog {

/// Reads 2024-05-01; the year may be signed and longer than four digits.
[[nodiscard]] std::optional<ir::Date> read_date_literal(std::string_view text);
/// Reads 10:15, 10:15:30 or 10:15:30.125 (up to 12 fractional digits, those past nine zero).
[[nodiscard]] std::optional<ir::TimeOfDay> read_time_of_day_literal(std::string_view text);
/// Reads 2024-05-01T10:15:30+02:00 or ...Z; the value keeps the UTC instant and the offset.
[[nodiscard]] std::optional<ir::DateTimeOffset> read_date_time_offset_literal(std::string_view text);
/// Reads 8-4-4-4-12 hexadecimal digits in either case.
[[nodiscard]] std::optional<ir::Guid> read_guid_literal(std::string_view text);
/// Reads the inside of duration'...': [sign] P [nD] [T [nH] [nM] [n[.f]S]].
[[nodiscard]] std::optional<ir::Duration> read_duration_literal(std::string_view text);
/// Reads the inside of binary'...': base64url, with or without its "=" padding; returns the bytes.
[[nodiscard]] std::optional<std::string> read_binary_literal(std::string_view text);

/// Why a literal was refused: `offset` counts bytes from the literal's first byte and points at
/// the field at fault.
struct LiteralFault {
  std::size_t offset = 0;
  std::string_view message;  // "month must be 01 to 12"
};
template <class T>
using LiteralRead = std::expected<T, LiteralFault>;

// The query-text forms, which the readers above narrow to the canonical ones: these also take a
// "+" year sign, leading zeros in long years, leap seconds (second 60, held as second 59 with a
// fraction of one second or more), "t" and "z" in date-times, and durations "P", "PT" and "PT1.S".
/// Reads a date; years run from -262143 to 262142.
[[nodiscard]] LiteralRead<ir::Date> parse_date_text(std::string_view text);
/// Reads HH:MM, HH:MM:SS or HH:MM:SS.fraction (up to 12 digits, those past nine zero).
[[nodiscard]] LiteralRead<ir::TimeOfDay> parse_time_of_day_text(std::string_view text);
/// Reads a date, "T", a time and "Z" or a +HH:MM offset; the value is the UTC instant.
[[nodiscard]] LiteralRead<ir::DateTimeOffset> parse_date_time_offset_text(std::string_view text);
/// Reads five groups of 8, 4, 4, 4 and 12 hexadecimal digits.
[[nodiscard]] LiteralRead<ir::Guid> parse_guid_text(std::string_view text);
/// Reads [-] P [nD] [T [nH] [nM] [n[.f]S]] within plus or minus 2^63-1 milliseconds.
[[nodiscard]] LiteralRead<ir::Duration> parse_duration_text(std::string_view text);
/// Reads base64url with optional but exact "=" padding.
[[nodiscard]] LiteralRead<std::string> parse_binary_text(std::string_view text);

}  // namespace vorel::catalog
