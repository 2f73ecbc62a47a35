#include "json_number.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <limits>

namespace vorel::platform {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Valid number text taken apart: value = digits(integer, fraction) * 10^(exponent - fraction size).
struct NumberParts {
  bool negative = false;
  std::string_view integer_digits;
  std::string_view fraction_digits;
  std::int64_t exponent = 0;  // saturated far beyond any representable range
};

NumberParts split_number(std::string_view text) noexcept {
  NumberParts parts;
  std::size_t pos = 0;
  if (text[pos] == '-') {
    parts.negative = true;
    ++pos;
  }
  const std::size_t integer_start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  parts.integer_digits = text.substr(integer_start, pos - integer_start);
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t fraction_start = ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    parts.fraction_digits = text.substr(fraction_start, pos - fraction_start);
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative_exponent = false;
    if (text[pos] == '+' || text[pos] == '-') negative_exponent = text[pos++] == '-';
    constexpr std::int64_t exponent_cap = std::int64_t{1} << 40;
    std::int64_t exponent = 0;
    for (; pos < text.size(); ++pos) {
      if (exponent < exponent_cap) exponent = exponent * 10 + (text[pos] - '0');
    }
    parts.exponent = negative_exponent ? -exponent : exponent;
  }
  return parts;
}

// Returns the absolute value when it is a whole number that fits 64 bits.
std::optional<std::uint64_t> whole_magnitude(const NumberParts& parts) noexcept {
  const std::string_view integer = parts.integer_digits;
  const std::string_view fraction = parts.fraction_digits;
  const std::size_t total = integer.size() + fraction.size();
  auto digit_at = [&](std::size_t i) { return i < integer.size() ? integer[i] : fraction[i - integer.size()]; };

  std::size_t first = 0;
  while (first < total && digit_at(first) == '0') ++first;
  if (first == total) return 0;  // any spelling of zero
  std::size_t last = total - 1;
  while (digit_at(last) == '0') --last;

  const std::int64_t trailing_zeros = static_cast<std::int64_t>(total - 1 - last);
  const std::int64_t scale = parts.exponent - static_cast<std::int64_t>(fraction.size()) + trailing_zeros;
  if (scale < 0) return std::nullopt;
  const std::int64_t significant = static_cast<std::int64_t>(last - first + 1);
  if (significant + scale > std::numeric_limits<std::uint64_t>::digits10 + 1) return std::nullopt;

  std::uint64_t magnitude = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
        __builtin_add_overflow(magnitude, static_cast<std::uint64_t>(digit_at(i) - '0'), &magnitude)) {
      return std::nullopt;
    }
  }
  for (std::int64_t i = 0; i < scale; ++i) {
    if (__builtin_mul_overflow(magnitude, 10u, &magnitude)) return std::nullopt;
  }
  return magnitude;
}

}  // namespace

bool is_json_number_text(std::string_view text) noexcept {
  std::size_t pos = 0;
  const std::size_t size = text.size();
  if (pos < size && text[pos] == '-') ++pos;
  if (pos == size) return false;
  if (text[pos] == '0') {
    ++pos;
  } else if (is_digit(text[pos])) {
    while (pos < size && is_digit(text[pos])) ++pos;
  } else {
    return false;
  }
  if (pos < size && text[pos] == '.') {
    ++pos;
    if (pos == size || !is_digit(text[pos])) return false;
    while (pos < size && is_digit(text[pos])) ++pos;
  }
  if (pos < size && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (pos == size || !is_digit(text[pos])) return false;
    while (pos < size && is_digit(text[pos])) ++pos;
  }
  return pos == size;
}

std::optional<std::int64_t> json_number_to_int64(std::string_view text) noexcept {
  const NumberParts parts = split_number(text);
  const auto magnitude = whole_magnitude(parts);
  if (!magnitude) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!parts.negative) {
    if (*magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > max + 1) return std::nullopt;
  return static_cast<std::int64_t>(0 - *magnitude);
}

std::optional<std::uint64_t> json_number_to_uint64(std::string_view text) noexcept {
  const NumberParts parts = split_number(text);
  const auto magnitude = whole_magnitude(parts);
  if (!magnitude || (parts.negative && *magnitude != 0)) return std::nullopt;
  return magnitude;
}

std::optional<double> json_number_to_double(std::string_view text) noexcept {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void append_int64_text(std::int64_t value, std::string& out) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_uint64_text(std::uint64_t value, std::string& out) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_double_text(double value, std::string& out) {
  char buffer[40];  // the longest shortest form is 24 characters
  char* const end = fmt::format_to(buffer, FMT_COMPILE("{}"), value);
  char* const exponent = static_cast<char*>(std::memchr(buffer, 'e', static_cast<std::size_t>(end - buffer)));
  if (exponent == nullptr) {
    out.append(buffer, end);
    return;
  }
  // "1e-07" becomes "1e-7": the exponent keeps its sign but no leading zeros.
  char* digits = exponent + 2;
  out.append(buffer, digits);
  while (digits + 1 < end && *digits == '0') ++digits;
  out.append(digits, end);
}

}  // namespace vorel::platform
