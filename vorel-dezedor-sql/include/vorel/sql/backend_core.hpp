#pragma once
// The state every SQL backend keeps per opened database, and the capability declaration that
// all SQL backends share.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <vorel/planner/capabilities.hpp>
#include <vorel/sql/dialect.hpp>
#include <vorel/sql/table.hpp>

namespace vorel::sql {

using CollationUse = planner::CollationUse;

struct CollationEntry {
  std::string text;                 // the collation as written into SQL
  std::set<CollationUse> supported; // what the database performs under it
  std::set<CollationUse> byte_order; // what it performs in plain byte order under it
};

/// One per opened SQL database, shared by every lowering context built for it.
class SqlBackendCore {
 public:
  explicit SqlBackendCore(const Dialect& dialect);
  SqlBackendCore(const SqlBackendCore& other);

  /// The core with the entry for `name` replaced or added. `byte_order` adds to what the dialect
  /// says the database performs in byte order under `text` (what a deterministic collation
  /// compares by bytes alone).
  [[nodiscard]] SqlBackendCore with_collation(std::string name, std::string text, std::vector<CollationUse> supported,
                                              std::vector<CollationUse> byte_order = {}) const;

  [[nodiscard]] const Dialect& dialect() const noexcept { return *dialect_; }
  [[nodiscard]] const std::map<std::string, CollationEntry>& collations() const noexcept { return collations_; }

  /// Records the key columns of a table ("schema.table"), and reads them back.
  void set_key_columns(std::string table, std::vector<std::string> columns);
  [[nodiscard]] std::optional<std::vector<std::string>> key_columns(const std::string& table) const;

  std::chrono::seconds probe_freshness{300};
  bool group_statements = false;  // several tables may be written with one statement

 private:
  const Dialect* dialect_;
  std::map<std::string, CollationEntry> collations_;
  mutable std::mutex key_mutex_;
  std::map<std::string, std::vector<std::string>> key_columns_;
};

/// The operations a database performs in byte order under a collation text.
[[nodiscard]] std::set<CollationUse> byte_order_ops(const Dialect& dialect, std::string_view collation);

/// Completes a declaration with the functions and arithmetic operators the dialect renders.
void finalize_caps(planner::BackendCapabilities& caps, const Dialect& dialect);
/// The dialect's own additions to a declaration, ending with `finalize_caps`.
void adjust_caps(planner::BackendCapabilities& caps, const Dialect& dialect);

/// What a SQL backend declares it runs for a table.
[[nodiscard]] planner::BackendCapabilities sql_capabilities(const SqlBackendCore& core, const SqlTable& table);

}  // namespace vorel::sql
