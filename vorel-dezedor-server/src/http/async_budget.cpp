#include "http/async_budget.hpp"

#include <algorithm>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vorel::server {
namespace asio = boost::asio;

struct AsyncBudget::Waiter {
  explicit Waiter(const asio::any_io_executor& executor, std::uint64_t wanted) : timer(executor), units(wanted) {}
  asio::steady_timer timer;  // touched only on its executor
  std::uint64_t units;
  bool granted = false;  // guarded by the budget's mutex
  bool refused = false;
};

BudgetLease::BudgetLease(BudgetLease&& other) noexcept
    : budget_(std::move(other.budget_)), units_(std::exchange(other.units_, 0)) {}

BudgetLease& BudgetLease::operator=(BudgetLease&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::move(other.budget_);
    units_ = std::exchange(other.units_, 0);
  }
  return *this;
}

void BudgetLease::release() noexcept {
  if (auto budget = std::move(budget_)) budget->give(std::exchange(units_, 0));
}

void BudgetLease::merge(BudgetLease&& other) noexcept {
  if (!other.budget_) return;
  if (!budget_) {
    *this = std::move(other);
    return;
  }
  units_ += std::exchange(other.units_, 0);
  other.budget_.reset();
}

std::shared_ptr<AsyncBudget> AsyncBudget::create(std::uint64_t capacity) {
  return std::shared_ptr<AsyncBudget>(new AsyncBudget(capacity));
}

std::uint64_t AsyncBudget::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

void AsyncBudget::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& waiter : line_) {
    waiter->refused = true;
    asio::post(waiter->timer.get_executor(), [waiter] { waiter->timer.cancel(); });
  }
  line_.clear();
}

void AsyncBudget::give(std::uint64_t units) noexcept {
  std::lock_guard lock(mutex_);
  available_ += units;
  grant_waiters_locked();
}

// Grants in line order; a large request at the head is not overtaken, so it cannot starve.
void AsyncBudget::grant_waiters_locked() {
  while (!line_.empty() && line_.front()->units <= available_) {
    auto waiter = std::move(line_.front());
    line_.pop_front();
    available_ -= waiter->units;
    waiter->granted = true;
    asio::post(waiter->timer.get_executor(), [waiter] { waiter->timer.cancel(); });
  }
}

void AsyncBudget::leave_line(const std::shared_ptr<Waiter>& waiter) {
  std::lock_guard lock(mutex_);
  if (waiter->granted) {
    // Granted after the wait ended: hand the units on.
    waiter->granted = false;
    available_ += waiter->units;
    grant_waiters_locked();
    return;
  }
  std::erase(line_, waiter);
  // Leaving the head may let the next waiters in.
  grant_waiters_locked();
}

asio::awaitable<BudgetLease> AsyncBudget::take(std::uint64_t units, std::optional<Clock::time_point> deadline) {
  units = std::min(units, capacity_);
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard lock(mutex_);
    if (closed_) co_return BudgetLease{};
    if (line_.empty() && available_ >= units) {
      available_ -= units;
      co_return BudgetLease(shared_from_this(), units);
    }
    waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor, units);
    line_.push_back(waiter);
  }
  // Leaves the line however the wait ends, including destruction of this coroutine.
  struct LineGuard {
    AsyncBudget* budget;
    std::shared_ptr<Waiter> waiter;
    bool done = false;
    ~LineGuard() {
      if (!done) budget->leave_line(waiter);
    }
  } guard{this, waiter};
  auto self = shared_from_this();

  waiter->timer.expires_at(deadline.value_or(Clock::time_point::max()));
  boost::system::error_code ignored;
  co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  bool granted = false;
  {
    std::lock_guard lock(mutex_);
    granted = std::exchange(waiter->granted, false);
  }
  if (!granted) co_return BudgetLease{};  // the guard takes the waiter out of the line
  guard.done = true;
  co_return BudgetLease(std::move(self), units);
}

}  // namespace vorel::server
