#include <vorel/sql/pool/pool_settings.hpp>

#include <algorithm>

namespace vorel::sql {
namespace {

PoolClock::duration to_duration(const config::ConfigDuration& value) {
  // Whole milliseconds are plenty for pool timeouts and cannot overflow the clock's duration.
  return std::chrono::milliseconds(value.saturating_milliseconds());
}

}  // namespace

PoolSettings pool_settings(const config::PoolSection& section) {
  PoolSettings settings;
  if (section.max) settings.max = std::max<std::uint32_t>(*section.max, 1);
  if (section.min_idle) settings.min_idle = std::min(*section.min_idle, settings.max);
  if (section.connect_timeout) settings.connect_timeout = to_duration(*section.connect_timeout);
  if (section.checkout_timeout) settings.checkout_timeout = to_duration(*section.checkout_timeout);
  return settings;
}

Deadline saturating_deadline(Deadline start, PoolClock::duration duration) noexcept {
  if (duration <= PoolClock::duration::zero()) return start;
  if (start.time_since_epoch() > Deadline::max().time_since_epoch() - duration) return Deadline::max();
  return start + duration;
}

}  // namespace vorel::sql
