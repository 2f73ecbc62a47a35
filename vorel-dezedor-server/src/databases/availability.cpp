#include "databases/availability.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <vorel/platform/log.hpp>

namespace vorel::server {
namespace {

constexpr std::string_view log_target = "vorel_dezedor_server::databases";

struct CauseRule {
  std::string_view keyword;
  std::string_view cause;
};

// Tested in this order; the first keyword found wins.
constexpr std::array<CauseRule, 19> cause_rules = {{
    {"is not set", "credentials"},
    {"no such file", "credentials"},
    {"no connection", "credentials"},
    {"lookup", "dns"},
    {"nodename", "dns"},
    {"name or service", "dns"},
    {"dns", "dns"},
    {"refused", "refused"},
    {"password", "auth"},
    {"access denied", "auth"},
    {"authentication", "auth"},
    {"tls", "tls"},
    {"ssl", "tls"},
    {"certificate", "tls"},
    {"timed out", "timeout"},
    {"timeout", "timeout"},
    {"did not answer", "timeout"},
    {"does not exist", "schema"},
    {"unknown database", "schema"},
}};

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::uint64_t unix_nanoseconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed) {
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// `delay` × `factor`, kept representable: a delay near the largest duration is cut to it.
std::chrono::nanoseconds jittered(std::chrono::nanoseconds delay, double factor) {
  const double wait = static_cast<double>(delay.count()) * factor;
  if (wait >= static_cast<double>(std::chrono::nanoseconds::max().count())) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(std::llround(wait));
}

// `now` + `wait`, saturating at the clock's largest instant.
std::chrono::steady_clock::time_point later_by(std::chrono::steady_clock::time_point now, std::chrono::nanoseconds wait) {
  const auto room = std::chrono::steady_clock::time_point::max() - now;
  if (std::chrono::duration_cast<std::chrono::nanoseconds>(room) <= wait) return std::chrono::steady_clock::time_point::max();
  return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait);
}

std::chrono::nanoseconds doubled_within(std::chrono::nanoseconds delay, std::chrono::nanoseconds max) {
  if (delay > max / 2) return max;
  return std::min(delay * 2, max);
}

}  // namespace

std::string_view classify_failure_cause(std::string_view error) {
  const std::string lower = ascii_lower(error);
  if (lower.size() >= 6 && lower.starts_with("check:")) return "schema";
  for (const CauseRule& rule : cause_rules) {
    if (lower.find(rule.keyword) != std::string::npos) return rule.cause;
  }
  return "other";
}

double backoff_jitter_factor(std::uint64_t unix_nanoseconds) {
  std::uint64_t x = unix_nanoseconds ^ 0x9E3779B97F4A7C15ULL;
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  return 0.5 + static_cast<double>(x % 1000) / 2000.0;
}

void mark_database_available(DatabaseState& database) {
  std::optional<DownState> ended;
  {
    std::lock_guard lock(database.mutex);
    ended = std::exchange(database.down, std::nullopt);
  }
  if (ended) {
    platform::log_event(log_target, platform::LogLevel::info, "database available again",
                        {{"database", database.database_name},
                         {"down_for_ms", whole_milliseconds(std::chrono::steady_clock::now() - ended->since)},
                         {"attempts", ended->attempts}});
  }
  database.status.store(DatabaseStatus::available, std::memory_order_release);
}

void record_database_failure(DatabaseState& database, std::string_view error) {
  record_database_failure_at(database, error, std::chrono::steady_clock::now(), unix_nanoseconds_now());
}

void record_database_failure_at(DatabaseState& database, std::string_view error, std::chrono::steady_clock::time_point now,
                                std::uint64_t unix_nanoseconds) {
  database.failed_attempts_.fetch_add(1, std::memory_order_acq_rel);
  const std::string cause(classify_failure_cause(error));
  {
    std::lock_guard lock(database.mutex);
    const bool first = !database.down;
    if (first) {
      database.down = DownState{.cause = cause, .attempts = 1, .since = now, .next_attempt = now,
                                .delay = std::min(database.retry_initial, database.retry_max)};
    } else {
      database.down->attempts += 1;
      database.down->delay = doubled_within(database.down->delay, database.retry_max);
    }
    DownState& down = *database.down;
    const std::chrono::nanoseconds wait = jittered(down.delay, backoff_jitter_factor(unix_nanoseconds));
    down.next_attempt = later_by(now, wait);

    if (first) {
      platform::log_event(log_target, platform::LogLevel::warn, "database unavailable: its services answer 503 until it is reached",
                          {{"database", database.database_name},
                           {"cause", cause},
                           {"error", std::string(error)},
                           {"retry_in_ms", whole_milliseconds(wait)}});
    } else if (down.cause == cause) {
      if (down.attempts % 10 == 0) {
        const auto down_for = now - down.since;
        platform::log_event(
            log_target, platform::LogLevel::warn, fmt::format("database still down after {} attempts", down.attempts),
            {{"database", database.database_name},
             {"cause", cause},
             {"attempts", down.attempts},
             {"down_for_s", static_cast<std::uint64_t>(
                                std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(down_for).count()))}});
      }
    } else {
      platform::log_event(log_target, platform::LogLevel::warn, "database still unavailable, for another cause",
                          {{"database", database.database_name},
                           {"cause", cause},
                           {"was", down.cause},
                           {"error", std::string(error)},
                           {"attempts", down.attempts}});
    }
    down.cause = cause;
  }
  database.status.store(DatabaseStatus::unavailable, std::memory_order_release);
}

std::uint64_t database_retry_after(DatabaseState& database, std::chrono::steady_clock::time_point now) {
  std::optional<std::chrono::steady_clock::time_point> next;
  {
    std::lock_guard lock(database.mutex);
    if (database.down) next = database.down->next_attempt;
  }
  if (!next) return 1;
  const auto left = std::max(*next - now, std::chrono::steady_clock::duration::zero());
  const double rounded = std::max(std::ceil(std::chrono::duration<double>(left).count()), 1.0);
  return rounded >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(rounded);
}

}  // namespace vorel::server
