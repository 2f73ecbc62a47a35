#pragma once
// A counting gate whose units are taken by coroutines, waiting first-come first-served up to a
// deadline. It serves as the in-flight semaphore (one unit per request) and as the byte budget of
// request bodies that wait for admission.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>

namespace vorel::server {

class AsyncBudget;

/// Units taken from a budget; they go back when the lease is destroyed or released.
class BudgetLease {
 public:
  BudgetLease() = default;
  BudgetLease(std::shared_ptr<AsyncBudget> budget, std::uint64_t units) noexcept
      : budget_(std::move(budget)), units_(units) {}
  BudgetLease(BudgetLease&& other) noexcept;
  BudgetLease& operator=(BudgetLease&& other) noexcept;
  ~BudgetLease() { release(); }

  /// Gives the units back now.
  void release() noexcept;
  /// Adds units taken from the same budget to this lease.
  void merge(BudgetLease&& other) noexcept;
  [[nodiscard]] std::uint64_t units() const noexcept { return units_; }
  [[nodiscard]] explicit operator bool() const noexcept { return budget_ != nullptr; }

 private:
  std::shared_ptr<AsyncBudget> budget_;
  std::uint64_t units_ = 0;
};

class AsyncBudget : public std::enable_shared_from_this<AsyncBudget> {
 public:
  using Clock = std::chrono::steady_clock;

  /// Creates a budget of `capacity` units.
  [[nodiscard]] static std::shared_ptr<AsyncBudget> create(std::uint64_t capacity);

  /// Takes `units` (at most the capacity), waiting in line until `deadline` (none: no limit).
  /// Returns an empty lease when the deadline passed or the budget is closed. A wait whose
  /// coroutine is cancelled or destroyed leaves the line and takes nothing.
  [[nodiscard]] boost::asio::awaitable<BudgetLease> take(std::uint64_t units, std::optional<Clock::time_point> deadline);

  /// Refuses every later and waiting take.
  void close();

  [[nodiscard]] std::uint64_t capacity() const noexcept { return capacity_; }
  /// Returns the units not taken now.
  [[nodiscard]] std::uint64_t available() const;

 private:
  friend class BudgetLease;
  struct Waiter;

  explicit AsyncBudget(std::uint64_t capacity) : capacity_(capacity), available_(capacity) {}
  void give(std::uint64_t units) noexcept;
  void grant_waiters_locked();
  void leave_line(const std::shared_ptr<Waiter>& waiter);

  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::uint64_t available_;
  bool closed_ = false;
  std::deque<std::shared_ptr<Waiter>> line_;
};

}  // namespace vorel::server
