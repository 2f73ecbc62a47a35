#pragma once
// A unit ties one open transaction of one database to the work that runs while the unit is the
// thread's current unit: every fragment of that database joins the transaction, the first
// failure of a statement is remembered so later statements fail at once, and writes are counted.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <vorel/backend/backend.hpp>
#include <vorel/exec/guarded.hpp>

namespace vorel::exec {

class Unit {
 public:
  Unit(ir::SharedText backend, backend::TransactionPtr transaction)
      : backend_(std::move(backend)), transaction_(std::move(transaction)) {}

  [[nodiscard]] static std::shared_ptr<Unit> make(ir::SharedText backend, backend::TransactionPtr transaction) {
    return std::make_shared<Unit>(std::move(backend), std::move(transaction));
  }

  [[nodiscard]] const ir::SharedText& backend() const noexcept { return backend_; }
  /// Returns a copy of the first recorded failure.
  [[nodiscard]] std::optional<ir::ExecError> failure();
  /// Keeps `error` when the unit has no failure yet.
  void record_failure(ir::ExecError error);
  /// Locks the transaction slot; the holder may use the transaction in it, or find it empty.
  [[nodiscard]] Guarded<backend::TransactionPtr>::Access lock_transaction() { return transaction_.lock(); }
  /// Takes the transaction out of the slot; later statements find it finished.
  [[nodiscard]] backend::TransactionPtr take_transaction();
  /// The fragments with a write node that ran in the unit's transaction.
  [[nodiscard]] std::uint64_t writes() const noexcept { return writes_.load(std::memory_order_relaxed); }
  void add_write() noexcept { writes_.fetch_add(1, std::memory_order_relaxed); }

 private:
  ir::SharedText backend_;
  Guarded<backend::TransactionPtr> transaction_;
  std::atomic<std::uint64_t> writes_{0};
  Guarded<std::optional<ir::ExecError>> failure_;
};

/// Makes `unit` the thread's current unit while `work` runs; installs nest.
void with_current(const std::shared_ptr<Unit>& unit, const std::function<void()>& work);
/// Returns the thread's current unit, the innermost installed, or null.
[[nodiscard]] std::shared_ptr<Unit> current_unit();

/// The error a statement gets when its unit already failed: a conflict as it is (so retries
/// still see a conflict), anything else as "the transaction was ended by an earlier failed
/// statement ...".
[[nodiscard]] ir::ExecError unit_error_after_failure(const ir::ExecError& failure);
/// The error of a statement that reaches a unit whose transaction was taken out.
[[nodiscard]] ir::ExecError unit_transaction_finished();

}  // namespace vorel::exec
