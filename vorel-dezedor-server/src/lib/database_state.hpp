#pragma once
// The live part of a database record that the database's set-up fills and start-up reports read.
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vorel::server {

/// A seeded table: schema first (an absent schema before any present one), then table name.
struct SeedTableKey {
  std::optional<std::string> schema;
  std::string table;
  friend auto operator<=>(const SeedTableKey&, const SeedTableKey&) = default;
  friend bool operator==(const SeedTableKey&, const SeedTableKey&) = default;
};

/// How many rows the database's set-up wrote into each table it seeded.
struct SeedRecord {
  std::map<SeedTableKey, std::uint64_t> counts;
};

/// An open connection to a database, as far as start-up reports ask about it.
class LiveConnection {
 public:
  virtual ~LiveConnection() = default;
  /// Returns true when the connection is plaintext or uses TLS without certificate checks.
  [[nodiscard]] virtual bool unverified() const = 0;
};

struct DatabaseState {
  std::mutex mutex;
  std::shared_ptr<const LiveConnection> connection;  // none until the database is reached
  std::shared_ptr<const SeedRecord> seed_record;     // none until the set-up has seeded tables
  bool schema_qualified = false;                     // whether tables are named with their schema
};

/// Returns true when the database's live connection is not verified; false without one.
[[nodiscard]] bool connection_unverified(DatabaseState& state);

}  // namespace vorel::server
