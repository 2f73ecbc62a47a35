#pragma once
// What the catalog says about a table's indexes, asked once and kept for a while: the key lists of
// the indexes that serve lookups (they decide which reads go out as one statement) and the columns
// of unique indexes (they decide how strongly a locked read locks). Shared by every session of an
// opened database; a fact that could not be fetched is never kept.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/postgres/pg_pool.hpp>
#include <vorel/sql/table.hpp>

namespace vorel::postgres {

using IndexKeyList = std::vector<ir::SharedText>;  // property names in index key order, never empty
using ProbeClock = std::chrono::steady_clock;

/// The index key lists of one table from the index query's rows (each the key column names of one
/// index, in key order): each index keeps the longest run of leading columns the table publishes,
/// and one whose first column is not published contributes nothing.
[[nodiscard]] std::vector<IndexKeyList> pg_index_key_lists(std::span<const std::vector<std::string>> rows,
                                                           const sql::SqlTable& table);

class PgProbeCaches {
 public:
  explicit PgProbeCaches(std::chrono::seconds lifetime = std::chrono::seconds(300)) : lifetime_(lifetime) {}

  /// The table's index key lists: the kept ones while fresh, else asked anew on a connection of
  /// `pool` and kept. A failed probe answers an empty list and keeps nothing.
  [[nodiscard]] std::vector<IndexKeyList> index_key_lists(PgPool& pool, const sql::SqlTable& table);
  /// Asks for the unique columns of the table unless fresh ones are kept; true when they are kept.
  bool probe_unique_columns(PgPool& pool, const sql::SqlTable& table);
  /// The kept unique columns of a table ("schema.table"), if any.
  [[nodiscard]] std::optional<std::vector<std::string>> unique_columns(const std::string& key) const;

  /// When the kept index or unique-column entry of a table ("schema.table") goes stale; none
  /// without an entry.
  [[nodiscard]] std::optional<ProbeClock::time_point> index_expiry(const std::string& key) const;
  [[nodiscard]] std::optional<ProbeClock::time_point> unique_expiry(const std::string& key) const;

  /// How many catalog queries the caches sent, for tests and diagnostics.
  [[nodiscard]] std::uint64_t queries() const;

  [[nodiscard]] std::chrono::seconds lifetime() const noexcept { return lifetime_; }

 private:
  template <class T>
  struct Entry {
    T value;
    ProbeClock::time_point fetched_at;
  };
  std::chrono::seconds lifetime_;
  mutable std::mutex index_mutex_;
  std::map<std::string, Entry<std::vector<std::vector<std::string>>>> index_;  // the rows as read
  mutable std::mutex unique_mutex_;
  std::map<std::string, Entry<std::vector<std::string>>> unique_;
  std::uint64_t queries_ = 0;  // under index_mutex_
};

/// "schema.table", the key of a table in the caches.
[[nodiscard]] std::string probe_key(const sql::SqlTable& table);

}  // namespace vorel::postgres
