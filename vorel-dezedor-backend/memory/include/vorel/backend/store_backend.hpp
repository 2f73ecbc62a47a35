#pragma once
// The executing backend over an in-memory store: the memory database's per-service backend,
// which maps each entity set to the table that holds it, and the residual backend, which runs
// plans on the store as they stand.
#include <map>
#include <memory>
#include <optional>

#include <vorel/backend/backend.hpp>
#include <vorel/residual/mem_store.hpp>

namespace vorel::backend {

/// Entity set (as the service's plans name it) to the in-memory table that holds its rows.
using TableBindings = std::map<ir::SourceRef, ir::SourceRef, residual::SourceRefLess>;

/// A transaction of the in-memory store.
class StoreTransaction final : public Transaction {
 public:
  explicit StoreTransaction(residual::MemTransaction transaction) : transaction_(std::move(transaction)) {}
  [[nodiscard]] std::expected<void, ir::ExecError> commit() override;
  [[nodiscard]] std::expected<void, ir::ExecError> rollback() override;
  [[nodiscard]] residual::MemTransaction& store_transaction() noexcept { return transaction_; }

 private:
  residual::MemTransaction transaction_;
};

class StoreBackend final : public Backend {
 public:
  /// A backend that runs plans on `store` as they stand and declares the residual executor's
  /// capabilities for every table (the residual backend).
  explicit StoreBackend(residual::MemStore store) : store_(std::move(store)) {}
  /// A backend that reads and writes `bindings`' tables under their entity sets' names.
  StoreBackend(residual::MemStore store, TableBindings bindings)
      : store_(std::move(store)), bindings_(std::move(bindings)) {}

  [[nodiscard]] planner::CapabilitiesRef capabilities(const ir::SourceRef& table) const override;
  [[nodiscard]] std::shared_ptr<const TableFacts> table_facts(const ir::SourceRef& table) const override;
  [[nodiscard]] std::expected<RowStreamPtr, ir::ExecError> run(const ir::Fragment& fragment,
                                                               std::vector<BoundInput> inputs, const ExecContext& ctx,
                                                               Transaction* transaction) const override;
  [[nodiscard]] std::expected<TransactionPtr, ir::ExecError> begin(const ExecContext& ctx,
                                                                   std::optional<IsolationLevel> level) const override;

  [[nodiscard]] const residual::MemStore& store() const noexcept { return store_; }
  [[nodiscard]] const std::optional<TableBindings>& bindings() const noexcept { return bindings_; }

 private:
  residual::MemStore store_;
  std::optional<TableBindings> bindings_;
};

/// Returns the residual executor's capability declaration, one shared object per process.
[[nodiscard]] planner::CapabilitiesRef shared_residual_capabilities();
/// Returns the declaration with nothing in it, one shared object per process.
[[nodiscard]] planner::CapabilitiesRef empty_capabilities();

/// Builds what a residual run is handed from the execution context and held inputs.
[[nodiscard]] residual::ResidualRequest residual_request(const ExecContext& ctx, std::vector<BoundInput> inputs);

/// Copies a fragment's plan with every table reference of `bindings` replaced by its table.
/// Fails (internal) naming the first reference that has no table.
[[nodiscard]] std::expected<ir::Plan, ir::ExecError> map_fragment_tables(const ir::Plan& plan, ir::PlanId root,
                                                                         const TableBindings& bindings);

}  // namespace vorel::backend
