#pragma once
// Readers of the OData literal forms of dates, times, GUIDs, durations and binary values, as
// written in URLs and inside JSON strings. The query parser reads its literals with these too.
#include <optional>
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

}  // namespace vorel::catalog
