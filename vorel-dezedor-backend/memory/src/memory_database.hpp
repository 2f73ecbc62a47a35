#pragma once
// The opened memory database: the tables created at open, the store that holds them live, and
// the seed counts.
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/store_backend.hpp>
#include <vorel/residual/mem_store.hpp>

namespace vorel::backend {

class MemoryDatabase final : public OpenedDatabase {
 public:
  /// Creates the declared tables on a new store and loads their seed rows.
  [[nodiscard]] static std::shared_ptr<MemoryDatabase> open(const OpenRequest& request);

  [[nodiscard]] std::expected<std::shared_ptr<const Backend>, std::string> bind(
      std::span<const SetBinding> sets) const override;
  /// The data is in this process, so the database is always healthy.
  [[nodiscard]] std::optional<std::string> ping() override { return std::nullopt; }
  [[nodiscard]] SeedCounts seed_counts() const override { return seed_counts_; }
  [[nodiscard]] ReseedOutcome reseed() override;
  [[nodiscard]] std::shared_ptr<OpenedDatabase> reopen(std::span<const TableLayout> tables,
                                                       const TableSeed* seeds) override;

  [[nodiscard]] const residual::MemStore& store() const noexcept { return store_; }

 private:
  using LoadedTable = std::pair<ir::SourceRef, residual::MemTable>;
  /// Builds, seeds and installs one declared table, appending it to `tables_`.
  void add_table(const TableLayout& layout, const TableSeed* seeds);

  std::vector<LoadedTable> tables_;  // each as it stood right after loading
  residual::MemStore store_;
  ir::SharedText database_;
  SeedCounts seed_counts_;
  bool reseed_ = false;
};

}  // namespace vorel::backend
