#pragma once
#include <compare>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vorel/ir/value.hpp>

namespace vorel::ir {

/// Returns the shortest round-trip text of a double: positional with at least one fractional
/// digit for zero and 1e-4 <= |x| < 1e16, else exponent form; "NaN", "INF", "-INF".
[[nodiscard]] std::string format_double(double value);
/// Returns the shortest round-trip text of a float in the same two layouts, without NaN and
/// infinity names.
[[nodiscard]] std::string format_float(float value);

/// Returns a Json value holding `text` byte for byte when it is exactly one JSON value.
[[nodiscard]] std::optional<Value> parse_json_text(std::string_view text);

/// Returns whether the text has the shape hh:mm, hh:mm:ss or hh:mm:ss.f (1 to 9 digits).
[[nodiscard]] bool is_time_of_day_shape(std::string_view text) noexcept;

/// Orders keyed value lists: keys by bytes, then items by the bytes of their literal texts,
/// then the shorter list first.
[[nodiscard]] std::strong_ordering compare_by_text(std::string_view key_a, std::span<const Value> items_a,
                                                   std::string_view key_b, std::span<const Value> items_b);

/// Returns the plain text of a date: yyyy-mm-dd, the year signed outside 0 to 9999.
[[nodiscard]] std::string date_text(const Date& date);

}  // namespace vorel::ir
