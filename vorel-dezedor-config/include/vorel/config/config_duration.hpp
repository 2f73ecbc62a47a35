#pragma once
#include <compare>
#include <cstdint>

namespace vorel::config {

/// A duration of the configuration as whole seconds and nanoseconds; compared exactly.
struct ConfigDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend auto operator<=>(const ConfigDuration&, const ConfigDuration&) = default;
  [[nodiscard]] bool is_zero() const { return seconds == 0 && nanoseconds == 0; }
  /// Returns whole milliseconds, at most the largest signed 64-bit number.
  [[nodiscard]] std::int64_t saturating_milliseconds() const;
};

}  // namespace vorel::config
