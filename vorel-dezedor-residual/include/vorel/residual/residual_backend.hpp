#pragma once
// The "residual" backend every service carries: an empty MemStore behind the backend calls.
// Kept thin so that the backend interface can wrap it without reaching into the store.
#include <cstdint>
#include <memory>

#include <vorel/ir/shared_text.hpp>
#include <vorel/residual/mem_store.hpp>
#include <vorel/residual/request.hpp>
#include <vorel/residual/run.hpp>

namespace vorel::residual {

class ResidualBackend {
 public:
  /// Makes the backend over a new, empty store.
  ResidualBackend() = default;
  explicit ResidualBackend(MemStore store) : store_(std::move(store)) {}

  /// Returns "residual", the name the backend is registered under.
  [[nodiscard]] static const ir::SharedText& name() { return residual_backend_text(); }
  [[nodiscard]] const MemStore& store() const noexcept { return store_; }

  /// Runs a plan on the store, inside `transaction` when one is given.
  [[nodiscard]] std::expected<std::unique_ptr<ResidualRowStream>, ir::ExecError> run(
      const ir::Plan& plan, ir::PlanId root, const ResidualRequest& request, MemTransaction* transaction = nullptr) const {
    return store_.run(plan, root, request, transaction);
  }
  /// Opens a transaction over a snapshot of the store; it never fails.
  [[nodiscard]] MemTransaction begin(std::int32_t mode) const { return store_.begin(mode); }

 private:
  MemStore store_;
};

}  // namespace vorel::residual
