#pragma once
// A database's availability: recording each attempt's outcome, the cause of a failure, and when
// supervision may try again.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "serving/database_state.hpp"

namespace vorel::server {

/// Returns the cause word of a failure text: "schema", "credentials", "dns", "refused", "auth",
/// "tls", "timeout" or "other", by the first keyword found (ASCII letters compared in lower case).
[[nodiscard]] std::string_view classify_failure_cause(std::string_view error);

/// Returns the back-off jitter factor, from 0.5 to 0.9995, for a clock reading in nanoseconds
/// since 1970 (taken modulo 2^64).
[[nodiscard]] double backoff_jitter_factor(std::uint64_t unix_nanoseconds);

/// Records a success: ends the down period (logging "database available again" when there was
/// one) and marks the database available.
void mark_database_available(DatabaseState& database);

/// Records a failed attempt or ping with its text: counts it, classifies its cause, moves the next
/// attempt back with doubling delays and jitter, logs the change, and marks the database
/// unavailable.
void record_database_failure(DatabaseState& database, std::string_view error);

/// The same with the clocks given, for tests.
void record_database_failure_at(DatabaseState& database, std::string_view error, std::chrono::steady_clock::time_point now,
                                std::uint64_t unix_nanoseconds);

/// Returns the seconds until the database's next attempt, rounded up and at least 1; 1 when it
/// is not down.
[[nodiscard]] std::uint64_t database_retry_after(DatabaseState& database, std::chrono::steady_clock::time_point now);

}  // namespace vorel::server
