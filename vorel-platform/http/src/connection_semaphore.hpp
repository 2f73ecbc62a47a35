#pragma once
// The connection limit: permits taken before each accept and given back when a connection ends.
// The accept loop is the only waiter; a release tells it through a callback.
#include <atomic>
#include <cstdint>
#include <memory>

#include <functional>
#include <mutex>

namespace vorel::platform::http {

class ConnectionSemaphore {
 public:
  explicit ConnectionSemaphore(std::uint64_t permits) : available_(permits) {}

  /// Takes a permit when one is free.
  bool try_acquire() noexcept {
    auto count = available_.load(std::memory_order_acquire);
    while (count > 0) {
      if (available_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
        return true;
      }
    }
    return false;
  }

  /// Gives a permit back and tells the waiter; callable from any thread.
  void release() noexcept {
    available_.fetch_add(1, std::memory_order_seq_cst);
    if (!armed_.exchange(false, std::memory_order_seq_cst)) {
      return;  // nobody waits: no event, so the loop's queue never fills with wake-ups
    }
    std::lock_guard lock(mutex_);
    if (on_release_) {
      on_release_();
    }
  }

  /// Asks for one call of the release callback at the next release; the caller then tries
  /// try_acquire once more, so that a release in between is not missed.
  void arm() noexcept { armed_.store(true, std::memory_order_seq_cst); }

  /// Sets what a release calls (null: nothing); the waiter then tries again.
  void on_release(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    on_release_ = std::move(callback);
  }

 private:
  std::atomic<std::uint64_t> available_;
  std::atomic<bool> armed_{false};
  std::mutex mutex_;
  std::function<void()> on_release_;
};

/// One taken permit; given back when destroyed.
class Permit {
 public:
  Permit() = default;
  explicit Permit(std::shared_ptr<ConnectionSemaphore> semaphore) noexcept : semaphore_(std::move(semaphore)) {}
  Permit(Permit&&) noexcept = default;
  Permit& operator=(Permit&& other) noexcept {
    release();
    semaphore_ = std::move(other.semaphore_);
    return *this;
  }
  ~Permit() { release(); }

  void release() noexcept {
    if (semaphore_) {
      semaphore_->release();
      semaphore_.reset();
    }
  }

 private:
  std::shared_ptr<ConnectionSemaphore> semaphore_;
};

}  // namespace vorel::platform::http
