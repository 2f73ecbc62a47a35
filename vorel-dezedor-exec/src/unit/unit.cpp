#include <algorithm>
#include <vorel/exec/unit.hpp>

#include <vector>

#include <fmt/format.h>

#include <vorel/backend/exec_context.hpp>

namespace vorel::exec {
namespace {

std::vector<std::shared_ptr<Unit>>& unit_stack() {
  thread_local std::vector<std::shared_ptr<Unit>> stack;
  return stack;
}

}  // namespace

std::optional<ir::ExecError> Unit::failure() {
  auto slot = failure_.lock();
  return slot.value();
}

void Unit::record_failure(ir::ExecError error) {
  auto slot = failure_.lock();
  if (!slot.value()) slot.value() = std::move(error);
}

backend::TransactionPtr Unit::take_transaction() {
  auto slot = transaction_.lock();
  return std::move(slot.value());
}

void with_current(const std::shared_ptr<Unit>& unit, const std::function<void()>& work) {
  unit_stack().push_back(unit);
  struct Remove {
    ~Remove() {
      auto& stack = unit_stack();
      if (!stack.empty()) stack.pop_back();
    }
  } remove;
  work();
}

std::shared_ptr<Unit> current_unit() {
  const auto& stack = unit_stack();
  return stack.empty() ? nullptr : stack.back();
}

ir::ExecError unit_error_after_failure(const ir::ExecError& failure) {
  if (backend::is_conflict(failure)) return failure;
  return ir::ExecError::Other{ir::SharedText(fmt::format(
      "the transaction was ended by an earlier failed statement ({}); nothing more can run in it", failure.text()))};
}

ir::ExecError unit_transaction_finished() {
  return ir::ExecError::Internal{ir::SharedText("the unit's transaction is finished")};
}

}  // namespace vorel::exec
