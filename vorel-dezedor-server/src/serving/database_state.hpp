#pragma once
// The live part of a database record that the database's set-up fills and start-up reports read.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/table_layout.hpp>
#include <vorel/config/database_connection.hpp>
#include <vorel/observe/server_metrics.hpp>

namespace vorel::server {

/// A seeded table: schema first (an absent schema before any present one), then table name.
using SeedTableKey = backend::TableKey;

/// How many rows the database's set-up wrote into each table it seeded.
struct SeedRecord {
  std::map<SeedTableKey, std::uint64_t> counts;
};

/// The live side of one database: what its supervision opened and how, and what the health and
/// metric readers see. Everything but the two cells is read and written under `mutex`.
struct DatabaseState final : observe::DatabaseProbe {
  DatabaseState() = default;
  explicit DatabaseState(std::string database_name) : database_name(std::move(database_name)) {}

  std::mutex mutex;
  std::shared_ptr<const SeedRecord> seed_record;     // none until the set-up has seeded tables
  bool schema_qualified = false;                     // whether tables are named with their schema
  std::shared_ptr<backend::OpenedDatabase> opened;   // none until the database is opened
  std::optional<config::ResolvedConnection> opened_with;     // the connection settings it was opened with
  std::optional<std::chrono::steady_clock::time_point> next_attempt;  // the next reconnection, if scheduled

  const std::string database_name;
  std::atomic<bool> up_flag{false};               // serving and answering its ping
  std::atomic<std::uint64_t> failed_attempts_{0};  // failed attempts to open, check or ping it

  [[nodiscard]] std::string name() const override { return database_name; }
  [[nodiscard]] bool up() const override { return up_flag.load(std::memory_order_acquire); }
  [[nodiscard]] std::uint64_t failed_attempts() const override {
    return failed_attempts_.load(std::memory_order_acquire);
  }
};

/// Returns true when the open database's connections are not verified; false while it is not open.
[[nodiscard]] bool connection_unverified(DatabaseState& state);

}  // namespace vorel::server
