#pragma once
// Conversions between JSON number text and machine numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorel::platform {

/// Returns true when `text` is exactly one JSON number (RFC 8259 grammar, nothing around it).
[[nodiscard]] bool is_json_number_text(std::string_view text) noexcept;

/// The conversions expect valid JSON number text.
[[nodiscard]] std::optional<std::int64_t> json_number_to_int64(std::string_view text) noexcept;
[[nodiscard]] std::optional<std::uint64_t> json_number_to_uint64(std::string_view text) noexcept;
[[nodiscard]] std::optional<double> json_number_to_double(std::string_view text) noexcept;

void append_int64_text(std::int64_t value, std::string& out);
void append_uint64_text(std::uint64_t value, std::string& out);
/// Appends the shortest round-trip text of a finite `value`, exponent as "e+300" / "e-7".
void append_double_text(double value, std::string& out);

}  // namespace vorel::platform
