#pragma once
// What the execution layer hands every backend run: the request's limits, deadline budget,
// parameter values, lock request and clock reading. Copied per read and per operation; the
// shared parts stay shared between copies.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/ids.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::backend {

/// How the rows a read returns are locked. The two locking forms are the backends' business;
/// the execution layer only checks that a locked read can lock and compares requests.
struct LockRequest {
  enum class Form : std::uint8_t { none, first, second };
  Form form = Form::none;
  std::shared_ptr<const std::vector<ir::SharedText>> names;  // second form only

  [[nodiscard]] bool locks() const noexcept { return form != Form::none; }
  /// Equal forms; for the second, the same number of names, equal name by name.
  friend bool operator==(const LockRequest& a, const LockRequest& b) noexcept;
};

/// An object a caller attaches to a context for the backends that know it.
class ContextExtension {
 public:
  virtual ~ContextExtension() = default;
};

/// The isolation level a transaction must have.
enum class IsolationLevel : std::uint8_t { none, read_uncommitted, read_committed, repeatable_read, snapshot, serializable };

struct ExecContext {
  LockRequest lock;
  std::shared_ptr<const ContextExtension> extension;
  /// Added to the monotonic clock to form a read's deadline; a sum that overflows means none.
  std::chrono::nanoseconds time_budget = std::chrono::nanoseconds::max();
  std::uint64_t residual_rows = 50000;  // `limits.residual_rows`, inclusive
  std::uint32_t max_in_set = 10000;
  std::uint32_t max_insert_rows = 10000;
  std::uint64_t max_traverse_nodes = 50000;
  std::uint64_t max_traverse_rows = 50000;
  std::uint32_t max_traverse_depth = 64;
  std::optional<ir::DateTimeOffset> request_time;  // unset until a read stamps it
  std::map<ir::ParamId, ir::Value> params;

  /// Returns a copy whose lock request is none; the shared parts stay shared.
  [[nodiscard]] ExecContext without_lock() const {
    ExecContext copy = *this;
    copy.lock = {};
    return copy;
  }
};

/// Returns now plus `budget` on the monotonic clock, or nothing when the sum overflows.
[[nodiscard]] std::optional<std::chrono::steady_clock::time_point> deadline_after(
    std::chrono::nanoseconds budget, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

/// Returns whether the error is a conflict: a database refusal of class serialization failure or
/// deadlock. Conflicts are the only errors whole groups retry.
[[nodiscard]] bool is_conflict(const ir::ExecError& error) noexcept;

}  // namespace vorel::backend
