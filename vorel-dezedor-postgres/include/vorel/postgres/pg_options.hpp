#pragma once
// The `options` of a `postgres` database entry.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <vorel/platform/json.hpp>

namespace vorel::postgres {

struct PgOptions {
  std::optional<bool> single_statement;          // unset or true: nested reads may be one statement
  std::optional<std::uint32_t> max_tracked_reads;
  friend bool operator==(const PgOptions&, const PgOptions&) = default;
};

/// Reads the options; the failure is the reader's message, without the "options: " prefix.
[[nodiscard]] std::expected<PgOptions, std::string> read_pg_options(const std::optional<platform::Json>& options);

/// Reads the options and checks `max_tracked_reads` against the raw `pool.max`; the failure is the
/// message a database entry is refused with.
[[nodiscard]] std::expected<PgOptions, std::string> checked_pg_options(const std::optional<platform::Json>& options,
                                                                       std::optional<std::uint32_t> pool_max);

}  // namespace vorel::postgres
