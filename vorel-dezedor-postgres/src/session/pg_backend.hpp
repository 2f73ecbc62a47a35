#pragma once
// The execution layer's backend over one service's tables on a PostgreSQL database: the shared
// fragment runner with PostgreSQL's connections, and per-table declarations that carry what the
// catalog says about the table's indexes, rebuilt when those facts go stale.
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <map>

#include <vorel/backend/provider.hpp>
#include <vorel/sql/session.hpp>

#include "pg_probes.hpp"

namespace vorel::postgres {

class PgBackend final : public sql::SqlBackend {
 public:
  /// `index_probe`: the database answers nested reads in one statement, so the planner needs to
  /// know which navigation keys an index serves.
  /// `core` is the session's: the unique columns the catalog reports are handed to it, where a
  /// locked read chooses how strongly it locks.
  PgBackend(std::shared_ptr<const sql::SqlSession> session, std::shared_ptr<sql::SqlBackendCore> core,
            std::shared_ptr<PgPool> pool, std::shared_ptr<PgProbeCaches> probes, bool index_probe);

  [[nodiscard]] std::shared_ptr<const backend::TableFacts> table_facts(const ir::SourceRef& table) const override;

 private:
  struct Cached {
    std::shared_ptr<const backend::TableFacts> facts;
    ProbeClock::time_point expiry;
  };
  std::shared_ptr<sql::SqlBackendCore> core_;
  std::shared_ptr<PgPool> pool_;
  std::shared_ptr<PgProbeCaches> probes_;
  bool index_probe_;
  mutable std::shared_mutex mutex_;
  mutable std::map<std::string, Cached, std::less<>> cache_;  // by entity set name
};

/// The column a set whose tags are not made of its own columns reads its tag from.
inline constexpr std::string_view tag_column = "$etag";

/// The session tables of the bound sets over the database's table layouts: every column of a
/// layout that the set publishes, stored natively; text columns without a collation of their own
/// compare under the database's ("default"). Fails naming the first
/// set whose table the database does not hold.
[[nodiscard]] std::expected<std::vector<sql::SessionTable>, std::string> pg_session_tables(
    std::span<const backend::SetBinding> sets, std::span<const backend::TableLayout> layouts);

}  // namespace vorel::postgres
