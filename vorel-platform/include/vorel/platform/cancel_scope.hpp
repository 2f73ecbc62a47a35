#pragma once
// A cancel scope: work that can be cancelled registers callbacks with it; whoever owns the work
// cancels it once. Each thread also has a current cancel scope that cancellable code running on
// the thread reads (script runs, outbound calls).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vorel::platform {

class CancelScope;

/// A registered cancellation callback; keep it to remove the callback before the scope is cancelled.
/// Dropping it leaves the callback registered.
class CancelRegistration {
 public:
  CancelRegistration() = default;

  /// Removes the callback; returns true when it was still registered (so it will never run).
  bool remove();

 private:
  friend class CancelScope;
  CancelRegistration(std::weak_ptr<CancelScope> scope, std::uint64_t id) : scope_(std::move(scope)), id_(id) {}

  std::weak_ptr<CancelScope> scope_;
  std::uint64_t id_ = 0;
};

class CancelScope : public std::enable_shared_from_this<CancelScope> {
 public:
  using Callback = std::move_only_function<void()>;

  /// Creates a scope that is not cancelled and has no callbacks.
  [[nodiscard]] static std::shared_ptr<CancelScope> create();

  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

  /// Cancels the scope once; runs every registered callback once, in registration order, on the
  /// calling thread and outside the lock (so a callback may use the scope). Later calls do nothing.
  void cancel();

  [[nodiscard]] bool is_cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

  /// Registers `callback` to run at cancellation. On a scope that is already cancelled the callback
  /// runs at once, on the calling thread, and the registration returned is empty.
  /// Callbacks must not throw.
  CancelRegistration on_cancel(Callback callback);

 private:
  friend class CancelRegistration;
  CancelScope() = default;
  bool remove(std::uint64_t id);

  mutable std::mutex mutex_;
  std::atomic<bool> cancelled_ = false;
  std::uint64_t next_id_ = 1;
  std::vector<std::pair<std::uint64_t, Callback>> callbacks_;
};

/// Makes `scope` (possibly none) the calling thread's current cancel scope; returns the previous one.
std::shared_ptr<CancelScope> set_current_cancel_scope(std::shared_ptr<CancelScope> scope);

/// Returns the calling thread's current cancel scope, or none.
[[nodiscard]] std::shared_ptr<CancelScope> current_cancel_scope();

/// What a loop over client-supplied items consults between items: a cancel scope (cancelled when
/// nobody waits for the work any more, such as a client that went away) and a deadline.
class StopCheck {
 public:
  using Clock = std::chrono::steady_clock;

  /// Never asks to stop.
  StopCheck() = default;
  StopCheck(std::shared_ptr<const CancelScope> scope, std::optional<Clock::time_point> deadline)
      : scope_(std::move(scope)), deadline_(deadline) {}

  /// Returns a check of the calling thread's current cancel scope and `deadline`.
  [[nodiscard]] static StopCheck current(std::optional<Clock::time_point> deadline);

  /// Returns whether the scope is cancelled or the deadline has passed.
  [[nodiscard]] bool stop_requested() const noexcept;

  /// Counts one item and returns stop_requested() every `stride` items (the clock is read no
  /// more often than that); returns false in between.
  [[nodiscard]] bool stop_requested_every(std::uint32_t stride = 256) noexcept;

 private:
  std::shared_ptr<const CancelScope> scope_;
  std::optional<Clock::time_point> deadline_;
  std::uint32_t counted_ = 0;
};

}  // namespace vorel::platform
