#pragma once
// The fixed settings of one pool, derived from a database's `pool` section.
#include <chrono>
#include <cstdint>

#include <vorel/config/database_section.hpp>

namespace vorel::sql {

using PoolClock = std::chrono::steady_clock;
/// An instant on the monotonic clock; deadlines are never durations.
using Deadline = PoolClock::time_point;

struct PoolSettings {
  std::uint32_t max = 10;      // at least 1
  std::uint32_t min_idle = 0;  // at most max
  PoolClock::duration connect_timeout = std::chrono::seconds(5);
  PoolClock::duration checkout_timeout = std::chrono::seconds(5);
};

/// Reads a `pool` section: `max` 10 when unset and at least 1, `min_idle` capped at `max`, both
/// timeouts 5 seconds when unset.
[[nodiscard]] PoolSettings pool_settings(const config::PoolSection& section);

/// Returns `start + duration`, or the clock's last instant when that cannot be represented.
[[nodiscard]] Deadline saturating_deadline(Deadline start, PoolClock::duration duration) noexcept;

}  // namespace vorel::sql
