#pragma once
// The opened PostgreSQL database: its pool, the statements of `setup: recreate` kept for the
// reseed action, and the seed counts.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/schema_recreate.hpp>
#include <vorel/postgres/pg_pool.hpp>
#include <vorel/sql/backend_core.hpp>

#include "pg_probes.hpp"

namespace vorel::postgres {

class PgDatabase final : public backend::OpenedDatabase {
 public:
  /// Opens the pool, checks the server and the TLS outcome, and runs `setup: recreate`.
  [[nodiscard]] static std::expected<std::shared_ptr<PgDatabase>, std::string> open(const backend::OpenRequest& request,
                                                                                    std::string_view url);

  /// Binds a service's sets to their tables: a backend running the shared fragment runner on this
  /// database's pool, with the collations its text columns use looked up once here.
  [[nodiscard]] std::expected<std::shared_ptr<const backend::Backend>, std::string> bind(
      std::span<const backend::SetBinding> sets) const override;
  [[nodiscard]] std::optional<std::string> ping() override;
  [[nodiscard]] backend::SeedCounts seed_counts() const override { return seed_counts_; }
  [[nodiscard]] backend::ReseedOutcome reseed() override;
  /// The same database serving other tables: it shares the pool and what the catalog told, and
  /// creates nothing. None for a database whose tables were recreated for the earlier ones.
  [[nodiscard]] std::shared_ptr<backend::OpenedDatabase> reopen(std::span<const backend::TableLayout> tables,
                                                                const backend::TableSeed* seeds) override;
  [[nodiscard]] bool connection_unverified() const override;
  [[nodiscard]] backend::PoolStatus pool_status() const override;
  void close(std::chrono::steady_clock::time_point deadline) override;

  [[nodiscard]] const std::shared_ptr<PgPool>& pool() const noexcept { return pool_; }
  [[nodiscard]] std::uint32_t tracked_read_budget() const noexcept { return tracked_reads_; }

 private:
  std::shared_ptr<PgPool> pool_;
  std::string name_;
  std::vector<backend::TableLayout> layouts_;  // the tables the services need, as opened
  std::shared_ptr<PgProbeCaches> probes_ = std::make_shared<PgProbeCaches>();
  std::vector<backend::DdlStatement> kept_setup_;  // for the reseed action
  bool reseed_ = false;
  bool recreated_ = false;  // `setup: recreate` made the tables for the layouts it was opened with
  backend::SeedCounts seed_counts_;
  std::uint32_t tracked_reads_ = 1;
  bool single_statement_ = true;
  std::mutex reseed_mutex_;
};

/// Runs the statements in order on one connection of the pool; the failure is
/// "Postgres: {}\n  in: {}" with the statement, or "Postgres: {}" when no connection was free.
[[nodiscard]] std::expected<void, std::string> run_setup_statements(PgPool& pool,
                                                                    std::span<const backend::DdlStatement> statements);

}  // namespace vorel::postgres
