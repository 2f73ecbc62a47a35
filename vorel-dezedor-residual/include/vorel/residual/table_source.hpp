#pragma once
// The read face of in-memory tables: their columns for compilation and their shared rows for
// Scan nodes, over one immutable snapshot of a table map.
#include <optional>

#include <vorel/ir/validate.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/mem_store.hpp>
#include <vorel/residual/row_provider.hpp>

namespace vorel::residual {

class TableSource final : public RowProvider {
 public:
  explicit TableSource(SharedTableMap tables) : tables_(std::move(tables)) {}

  /// Returns a table's columns and key names; nothing when the map has no such table.
  [[nodiscard]] std::optional<ir::SetColumns> entity_set(const ir::SourceRef& set) override;
  /// Returns a table's shared rows, never copied; "unknown entity set {}" for a missing table.
  [[nodiscard]] Result<ScanRows> scan_rows(const ir::SourceRef& source) override;
  [[nodiscard]] const SharedTableMap& tables() const noexcept { return tables_; }

 private:
  SharedTableMap tables_;
};

}  // namespace vorel::residual
