#include <vorel/config/config_duration.hpp>

#include <algorithm>
#include <limits>

namespace vorel::config {

std::int64_t ConfigDuration::saturating_milliseconds() const {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (seconds > max / 1000) return std::numeric_limits<std::int64_t>::max();
  const std::uint64_t total = seconds * 1000 + nanoseconds / 1'000'000;
  return static_cast<std::int64_t>(std::min(total, max));
}

}  // namespace vorel::config
