#pragma once
#include <cstdint>

namespace vorel::ir {

/// A non-negative span of time: whole seconds plus a nanosecond fraction below 10^9.
struct TimeSpan {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

}  // namespace vorel::ir
