#pragma once
// A blocking pool of database connections, generic over the kind of connection. A checkout hands
// back an idle connection (the one returned last first), opens a new one while the pool is below
// its size, or waits until one comes back or its deadline passes. Dropping the returned guard gives
// the connection back; a connection that may not be reused is dropped, and when the pool falls
// below `min_idle` that way a "pool-replenish" thread opens a replacement in the background.
//
// One mutex guards the pool's state; it is never held while a connection is opened or dropped.
#include <cassert>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/platform/named_thread.hpp>
#include <vorel/sql/pool/checkout_error.hpp>
#include <vorel/sql/pool/pool_settings.hpp>

namespace vorel::sql {

/// What the pool needs of a kind of connection: how to open one (within an optional deadline) and
/// whether a used one may be handed out again.
template <class K>
concept ConnectionKind = requires(const K& kind, typename K::Connection& connection, std::optional<Deadline> deadline) {
  { kind.open(deadline) } -> std::same_as<std::expected<typename K::Connection, ir::ExecError>>;
  { kind.is_reusable(connection) } -> std::same_as<bool>;
} && std::movable<typename K::Connection>;

struct PoolStats {
  std::uint32_t in_use = 0;
  std::uint32_t idle = 0;
  std::uint32_t waiting = 0;
  friend bool operator==(const PoolStats&, const PoolStats&) = default;
};

template <ConnectionKind Kind>
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool<Kind>> {
 public:
  using Connection = typename Kind::Connection;

  /// A checked-out connection; dropping it returns the connection to its pool.
  class Pooled {
   public:
    Pooled(Pooled&& other) noexcept
        : connection_(std::exchange(other.connection_, std::nullopt)), pool_(std::move(other.pool_)),
          discard_mark_(other.discard_mark_) {}
    Pooled& operator=(Pooled&& other) noexcept {
      if (this != &other) {
        release();
        connection_ = std::exchange(other.connection_, std::nullopt);
        pool_ = std::move(other.pool_);
        discard_mark_ = other.discard_mark_;
      }
      return *this;
    }
    Pooled(const Pooled&) = delete;
    Pooled& operator=(const Pooled&) = delete;
    ~Pooled() { release(); }

    [[nodiscard]] Connection& get() noexcept {
      assert(connection_ && "conn is Some from construction until Drop takes it");
      return *connection_;
    }
    Connection* operator->() noexcept { return &get(); }
    Connection& operator*() noexcept { return get(); }
    /// Asks the pool to drop the connection instead of keeping it.
    void mark_discard() noexcept { discard_mark_ = true; }
    [[nodiscard]] bool discard_marked() const noexcept { return discard_mark_; }

   private:
    friend class ConnectionPool;
    Pooled(Connection connection, std::shared_ptr<ConnectionPool> pool)
        : connection_(std::move(connection)), pool_(std::move(pool)) {}
    void release() noexcept {
      if (!pool_) return;
      auto pool = std::move(pool_);
      if (connection_) pool->release(std::exchange(connection_, std::nullopt).value(), discard_mark_);
    }

    std::optional<Connection> connection_;
    std::shared_ptr<ConnectionPool> pool_;
    bool discard_mark_ = false;
  };

  /// Builds the pool and opens max(min_idle, 1) connections one after another; the first failure
  /// fails the whole pool.
  [[nodiscard]] static std::expected<std::shared_ptr<ConnectionPool>, ir::ExecError> create(PoolSettings settings,
                                                                                            Kind kind) {
    settings.max = std::max<std::uint32_t>(settings.max, 1);
    settings.min_idle = std::min(settings.min_idle, settings.max);
    auto pool = std::shared_ptr<ConnectionPool>(new ConnectionPool(settings, std::move(kind)));
    const std::uint32_t first = std::max<std::uint32_t>(settings.min_idle, 1);
    for (std::uint32_t i = 0; i < first; ++i) {
      auto connection = pool->kind_.open(std::nullopt);
      if (!connection) return std::unexpected(std::move(connection.error()));
      std::lock_guard lock(pool->mutex_);
      pool->idle_.push_back(std::move(*connection));
      ++pool->open_;
    }
    return pool;
  }

  /// Hands out a connection within the pool's checkout timeout, or within `caller_deadline` when
  /// that comes first (which is then also the deadline of opening a new connection).
  [[nodiscard]] std::expected<Pooled, CheckoutError> checkout(std::optional<Deadline> caller_deadline = std::nullopt) {
    const Deadline start = PoolClock::now();
    Deadline deadline = saturating_deadline(start, settings_.checkout_timeout);
    if (caller_deadline && *caller_deadline < deadline) deadline = *caller_deadline;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (closed_) return std::unexpected(CheckoutError{CheckoutError::Kind::closed, std::nullopt, std::nullopt, 0});
      if (caller_deadline && PoolClock::now() >= *caller_deadline) return std::unexpected(busy(start));
      if (!idle_.empty()) {
        Connection connection = std::move(idle_.back());
        idle_.pop_back();
        if (kind_.is_reusable(connection)) return Pooled(std::move(connection), this->shared_from_this());
        free_slot_locked();
        lock.unlock();
        { Connection dropped = std::move(connection); }
        lock.lock();
        continue;
      }
      if (open_ < settings_.max) {
        ++open_;
        lock.unlock();
        auto connection = kind_.open(caller_deadline);
        if (connection) return Pooled(std::move(*connection), this->shared_from_this());
        lock.lock();
        free_slot_locked();
        return std::unexpected(CheckoutError{CheckoutError::Kind::open, std::move(connection.error()), std::nullopt, 0});
      }
      if (PoolClock::now() >= deadline) return std::unexpected(busy(start));
      ++waiting_;
      slot_freed_.wait_until(lock, deadline);
      --waiting_;
    }
  }

  /// Closes the pool: idle connections are dropped at once, waiting checkouts fail, and the call
  /// waits until every checked-out connection has come back or the deadline passes.
  void close(Deadline deadline) {
    std::vector<Connection> taken;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      taken.swap(idle_);
      open_ -= static_cast<std::uint32_t>(taken.size());
      slot_freed_.notify_all();
      if (open_ == 0) emptied_.notify_all();
    }
    taken.clear();
    std::unique_lock lock(mutex_);
    while (open_ > 0) {
      if (PoolClock::now() >= deadline) return;
      emptied_.wait_until(lock, deadline);
    }
  }

  [[nodiscard]] PoolStats stats() const {
    std::lock_guard lock(mutex_);
    const auto idle = static_cast<std::uint32_t>(idle_.size());
    return PoolStats{open_ > idle ? open_ - idle : 0, idle, waiting_};
  }

  [[nodiscard]] const PoolSettings& settings() const noexcept { return settings_; }
  [[nodiscard]] const Kind& kind() const noexcept { return kind_; }

 private:
  ConnectionPool(PoolSettings settings, Kind kind) : settings_(settings), kind_(std::move(kind)) {}

  CheckoutError busy(Deadline start) const {
    const Deadline now = PoolClock::now();
    std::optional<PoolClock::duration> waited;
    if (now >= start) waited = now - start;
    return CheckoutError{CheckoutError::Kind::busy, std::nullopt, waited, settings_.max};
  }

  // Called with the lock held: one connection (or reserved slot) is gone.
  void free_slot_locked() {
    --open_;
    slot_freed_.notify_one();
    if (open_ == 0) emptied_.notify_all();
  }

  void release(Connection connection, bool discard_mark) noexcept {
    const bool discard = discard_mark || !kind_.is_reusable(connection);
    std::unique_lock lock(mutex_);
    if (!discard && !closed_) {
      idle_.push_back(std::move(connection));
      slot_freed_.notify_one();
      return;
    }
    free_slot_locked();
    lock.unlock();
    { Connection dropped = std::move(connection); }
    if (!discard) return;  // a merely closed pool starts no replacement
    lock.lock();
    if (closed_ || open_ >= settings_.min_idle) return;
    ++open_;
    lock.unlock();
    auto self = this->shared_from_this();
    auto thread = platform::spawn_named_thread("pool-replenish", [self] { self->replenish(); });
    if (thread) {
      thread->detach();
      return;
    }
    lock.lock();
    free_slot_locked();
  }

  // The body of a "pool-replenish" thread: opens exactly one connection into the reserved slot.
  void replenish() {
    auto connection = kind_.open(std::nullopt);
    std::unique_lock lock(mutex_);
    if (!connection || closed_) {
      free_slot_locked();
      lock.unlock();
      return;  // the failure or the unwanted connection is dropped here, outside the lock
    }
    idle_.push_back(std::move(*connection));
    slot_freed_.notify_one();
  }

  const PoolSettings settings_;
  const Kind kind_;
  mutable std::mutex mutex_;
  std::condition_variable slot_freed_;
  std::condition_variable emptied_;
  std::vector<Connection> idle_;
  std::uint32_t open_ = 0;
  std::uint32_t waiting_ = 0;
  bool closed_ = false;
};

}  // namespace vorel::sql
