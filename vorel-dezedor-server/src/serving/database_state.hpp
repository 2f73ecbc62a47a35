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

#include <vorel/backend/catalog_match.hpp>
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

/// Whether requests may use a database: not known before the first attempt ends, then available
/// or unavailable as the latest attempt or ping found it.
enum class DatabaseStatus : std::uint8_t { unknown = 0, available = 1, unavailable = 2 };

/// A database's current down period: present from the first failure after a success (or after
/// the build) until the next success.
struct DownState {
  std::string cause;                                 // the cause word of the latest failure
  std::uint64_t attempts = 0;                        // failed attempts in this period, the first included
  std::chrono::steady_clock::time_point since;       // the first failure of the period
  std::chrono::steady_clock::time_point next_attempt;  // when supervision may try again
  std::chrono::nanoseconds delay{0};                 // the current back-off step, before jitter
};

/// The outcome of the catalog read kept with the open database it was read from; the catalog is
/// absent when the provider reads none.
struct KeptCatalog {
  std::shared_ptr<backend::OpenedDatabase> opened;
  std::optional<backend::IntrospectedCatalog> catalog;
};

/// The live side of one database: what its supervision opened and how, its availability, and what
/// the health and metric readers see. Everything but the atomic cells is read and written under
/// `mutex`, which is held only for short reads and updates, never across I/O.
struct DatabaseState final : observe::DatabaseProbe {
  DatabaseState() = default;
  explicit DatabaseState(std::string database_name) : database_name(std::move(database_name)) {}

  std::mutex mutex;
  std::shared_ptr<const SeedRecord> seed_record;     // none until the set-up has seeded tables
  bool schema_qualified = false;                     // whether tables are named with their schema
  std::shared_ptr<backend::OpenedDatabase> opened;   // none until the database is opened
  std::optional<config::ResolvedConnection> opened_with;     // the connection settings it was opened with
  std::shared_ptr<const KeptCatalog> catalog;        // none until the catalog read after opening is kept
  std::optional<DownState> down;                     // present exactly while the database is down

  const std::string database_name;
  std::chrono::nanoseconds retry_initial = std::chrono::seconds(1);  // the section's `retry.initial`
  std::chrono::nanoseconds retry_max = std::chrono::seconds(60);     // the section's `retry.max`
  std::atomic<DatabaseStatus> status{DatabaseStatus::unknown};  // read by requests without a lock
  std::atomic<std::uint64_t> failed_attempts_{0};  // failed attempts to open, check or ping it; never reset

  [[nodiscard]] DatabaseStatus current_status() const noexcept { return status.load(std::memory_order_acquire); }
  [[nodiscard]] std::string name() const override { return database_name; }
  [[nodiscard]] bool up() const override { return current_status() == DatabaseStatus::available; }
  [[nodiscard]] std::uint64_t failed_attempts() const override {
    return failed_attempts_.load(std::memory_order_acquire);
  }
};

/// Returns true when the open database's connections are not verified; false while it is not open.
[[nodiscard]] bool connection_unverified(DatabaseState& state);

}  // namespace vorel::server
