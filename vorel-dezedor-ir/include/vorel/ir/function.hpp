#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorel::ir {

/// The built-in functions of `Call` expressions, by number.
enum class Function : std::uint8_t {
  concat, contains, startswith, endswith, indexof, length, substring, hassubset, hassubsequence,
  tolower, toupper, trim, date, time, year, month, day, hour, minute, second, fractionalseconds,
  totaloffsetminutes, totalseconds, now, mindatetime, maxdatetime, ceiling, floor, round, has,
};

inline constexpr std::size_t function_count = 30;

/// Returns the function's name ("concat" ... "has").
[[nodiscard]] std::string_view function_name(Function function) noexcept;
/// Returns the function whose name equals `name` ignoring ASCII case; nothing when none does.
[[nodiscard]] std::optional<Function> function_from_name(std::string_view name) noexcept;

}  // namespace vorel::ir
