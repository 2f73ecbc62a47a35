#include <vorel/sql/pool/connection_pool.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vorel::sql {
namespace {

using namespace std::chrono_literals;

// Shared record of what the fake connections did, with a condition variable so that tests wait
// for events instead of sleeping.
struct World {
  std::mutex mutex;
  std::condition_variable changed;
  int next_id = 1;
  int opened = 0;
  int dropped = 0;
  int failing_opens = 0;         // the next this many opens fail
  bool hold_opens = false;       // opens block until released
  int opens_waiting = 0;
  std::vector<std::optional<Deadline>> deadlines;  // what each open was given

  template <class Pred>
  bool wait_for(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, pred);
  }
  void bump() { changed.notify_all(); }
};

struct FakeConnection {
  int id = 0;
  std::shared_ptr<std::atomic<bool>> reusable = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<World> world;

  FakeConnection() = default;
  FakeConnection(int id_, std::shared_ptr<World> world_) : id(id_), world(std::move(world_)) {}
  FakeConnection(FakeConnection&& other) noexcept
      : id(std::exchange(other.id, 0)), reusable(other.reusable), world(std::move(other.world)) {}
  FakeConnection& operator=(FakeConnection&& other) noexcept {
    id = std::exchange(other.id, 0);
    reusable = other.reusable;
    world = std::move(other.world);
    return *this;
  }
  ~FakeConnection() {
    if (id != 0 && world) {
      std::lock_guard lock(world->mutex);
      ++world->dropped;
      world->bump();
    }
  }
};

struct FakeKind {
  using Connection = FakeConnection;
  std::shared_ptr<World> world;

  std::expected<FakeConnection, ir::ExecError> open(std::optional<Deadline> deadline) const {
    std::unique_lock lock(world->mutex);
    world->deadlines.push_back(deadline);
    ++world->opens_waiting;
    world->bump();
    world->changed.wait(lock, [&] { return !world->hold_opens; });
    --world->opens_waiting;
    world->bump();
    if (world->failing_opens > 0) {
      --world->failing_opens;
      return std::unexpected(ir::ExecError(ir::ExecError::ConnectionLost{ir::SharedText("refused")}));
    }
    ++world->opened;
    world->bump();
    return FakeConnection(world->next_id++, world);
  }
  bool is_reusable(FakeConnection& connection) const { return connection.reusable->load(); }
};

using Pool = ConnectionPool<FakeKind>;

std::shared_ptr<Pool> make_pool(const std::shared_ptr<World>& world, std::uint32_t max, std::uint32_t min_idle = 0,
                                 PoolClock::duration checkout_timeout = 5s) {
  PoolSettings settings;
  settings.max = max;
  settings.min_idle = min_idle;
  settings.checkout_timeout = checkout_timeout;
  auto pool = Pool::create(settings, FakeKind{world});
  EXPECT_TRUE(pool.has_value());
  return *pool;
}

TEST(ConnectionPool, CreateOpensOneConnectionEvenWithoutMinIdleAndFailsWithTheOpenError) {
  auto world = std::make_shared<World>();
  auto pool = make_pool(world, 4, 0);
  EXPECT_EQ(world->opened, 1);
  EXPECT_EQ(pool->stats(), (PoolStats{0, 1, 0}));

  auto failing = std::make_shared<World>();
  failing->failing_opens = 1;
  auto refused = Pool::create(PoolSettings{}, FakeKind{failing});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "connection lost: refused");
}

TEST(ConnectionPool, HandsOutTheConnectionReturnedLastFirst) {
  auto world = std::make_shared<World>();
  auto pool = make_pool(world, 4);
  auto a = pool->checkout();
  auto b = pool->checkout();
  ASSERT_TRUE(a && b);
  const int id_a = (*a)->id, id_b = (*b)->id;
  { auto drop = std::move(*a); }
  { auto drop = std::move(*b); }
  auto first = pool->checkout();
  auto second = pool->checkout();
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)->id, id_b);
  EXPECT_EQ((*second)->id, id_a);
  EXPECT_EQ(world->opened, 2);
}

TEST(ConnectionPool, AFullPoolFailsAsBusyWithItsSizeAtTheDeadline) {
  auto world = std::make_shared<World>();
  auto pool = make_pool(world, 1, 0, 50ms);
  auto held = pool->checkout();
  ASSERT_TRUE(held);
  const auto start = PoolClock::now();
  auto second = pool->checkout();
  ASSERT_FALSE(second);
  EXPECT_GE(PoolClock::now() - start, 50ms);
  EXPECT_EQ(second.error().kind, CheckoutError::Kind::busy);
  EXPECT_EQ(second.error().size, 1u);
  EXPECT_EQ(checkout_error_to_exec(second.error()).text(),
            "the database is busy: all 1 connections of its pool are in use");
  // A caller deadline already passed fails at once even with a free connection in the pool.
  held = std::unexpected(CheckoutError{});
  auto late = pool->checkout(PoolClock::now() - 1ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, CheckoutError::Kind::busy);
}

TEST(ConnectionPool, AWaitingCheckoutIsServedWhenTheHolderReleases) {
  auto world = std::make_shared<World>();
  auto pool = make_pool(world, 1, 0, 30s);
  auto held = pool->checkout();
  ASSERT_TRUE(held);
  const int id = (*held)->id;
  std::optional<std::expected<Pool::Pooled, CheckoutError>> got;
  PoolClock::duration waited{};
  std::thread waiter([&] {
    const auto start = PoolClock::now();
    got.emplace(pool->checkout());
    waited = PoolClock::now() - start;
  });
  while (pool->stats().waiting != 1) std::this_thread::yield();
  { auto drop = std::move(*held); }
  waiter.join();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((**got)->id, id);
  EXPECT_LT(waited, 10s);
}

TEST(ConnectionPool, UnusableIdleConnectionsAreDroppedAtCheckout) {
  auto world = std::make_shared<World>();
  auto pool = make_pool(world, 2);
  auto reusable_flag = std::shared_ptr<std::atomic<bool>>();
  {
    auto c = pool->checkout();
    ASSERT_TRUE(c);
    reusable_flag = (*c)->reusable;
  }
  // It became unusable while idle (the server closed it, say).
  reusable_flag->store(false);
  auto fresh = pool->checkout();
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*fresh)->id, 2);
  EXPECT_EQ(world->dropped, 1);
  EXPECT_EQ(pool->stats(), (PoolStats{1, 0, 0}));
}

TEST(ConnectionPool, ReleaseDropsMarkedOrUnusableConnectionsAndReplenishesOnlyBelowMinIdle) {
  struct Case {
    std::uint32_t min_idle;
    bool mark;  // else the connection reports itself unusable
    int opened_after;
  };
  for (const Case c : {Case{0, true, 1}, Case{0, false, 1}, Case{1, true, 2}, Case{1, false, 2}}) {
    auto world = std::make_shared<World>();
    auto pool = make_pool(world, 3, c.min_idle);
    {
      auto conn = pool->checkout();
      ASSERT_TRUE(conn);
      if (c.mark) conn->mark_discard(); else (*conn)->reusable->store(false);
    }
    EXPECT_EQ(world->dropped, 1);
    ASSERT_TRUE(world->wait_for([&] { return world->opened == c.opened_after; }));
    if (c.opened_after == 2) {
      while (pool->stats().idle != 1) std::this_thread::yield();
    } else {
      EXPECT_EQ(pool->stats(), (PoolStats{0, 0, 0}));
    }
  }
}

TEST(ConnectionPool, OnlyACallerDeadlineReachesTheOpen) {
  auto world = std::make_shared<World>();
  auto pool = make_pool(world, 3);
  auto first = pool->checkout();  // the idle one from create
  auto second = pool->checkout();
  const Deadline deadline = PoolClock::now() + 30s;
  auto third = pool->checkout(deadline);
  ASSERT_TRUE(first && second && third);
  ASSERT_EQ(world->deadlines.size(), 3u);
  EXPECT_EQ(world->deadlines[0], std::nullopt);  // create
  EXPECT_EQ(world->deadlines[1], std::nullopt);  // an ordinary checkout
  EXPECT_EQ(world->deadlines[2], deadline);
}

TEST(ConnectionPool, AReplacementThatFailsToOpenFreesItsSlot) {
  auto world = std::make_shared<World>();
  auto pool = make_pool(world, 2, 1);
  world->failing_opens = 1;
  {
    auto conn = pool->checkout();
    ASSERT_TRUE(conn);
    conn->mark_discard();
  }
  // The replenish thread's open fails; its reserved slot is given back, so two checkouts fit.
  ASSERT_TRUE(world->wait_for([&] { return world->failing_opens == 0 && world->opens_waiting == 0; }));
  while (pool->stats() != PoolStats{0, 0, 0}) std::this_thread::yield();
  auto a = pool->checkout();
  auto b = pool->checkout();
  EXPECT_TRUE(a && b);
}

TEST(ConnectionPool, AFailedOpenFreesItsSlotForTheNextCheckout) {
  auto world = std::make_shared<World>();
  auto pool = make_pool(world, 1, 0, 50ms);
  { auto c = pool->checkout(); ASSERT_TRUE(c); c->mark_discard(); }
  world->failing_opens = 1;
  auto failed = pool->checkout();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CheckoutError::Kind::open);
  EXPECT_EQ(checkout_error_to_exec(failed.error()).text(), "connection lost: refused");
  auto next = pool->checkout();
  EXPECT_TRUE(next);
}

TEST(ConnectionPool, CloseFailsWaitersAndDropsConnectionsAsTheyComeBack) {
  auto world = std::make_shared<World>();
  auto pool = make_pool(world, 1, 0, 30s);
  auto held = pool->checkout();
  ASSERT_TRUE(held);
  std::optional<std::expected<Pool::Pooled, CheckoutError>> got;
  std::thread waiter([&] { got.emplace(pool->checkout()); });
  while (pool->stats().waiting != 1) std::this_thread::yield();
  // The held connection is still out, so close returns at its deadline.
  pool->close(PoolClock::now() + 20ms);
  waiter.join();
  ASSERT_TRUE(got && !*got);
  EXPECT_EQ(got->error().kind, CheckoutError::Kind::closed);
  EXPECT_EQ(world->dropped, 0);
  { auto drop = std::move(*held); }
  EXPECT_EQ(world->dropped, 1);
  EXPECT_EQ(pool->stats(), (PoolStats{0, 0, 0}));
  auto after = pool->checkout();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, CheckoutError::Kind::closed);
}

TEST(ConnectionPool, CloseWaitsForTheLastConnectionToComeBack) {
  auto world = std::make_shared<World>();
  auto pool = make_pool(world, 2);
  auto held = pool->checkout();
  ASSERT_TRUE(held);
  std::thread closer([&] { pool->close(PoolClock::now() + 30s); });
  { auto drop = std::move(*held); }
  closer.join();
  EXPECT_EQ(world->dropped, 1);
}

TEST(ConnectionPool, ACheckoutOpeningDuringCloseStillGetsItsConnectionWhichIsDroppedOnRelease) {
  auto world = std::make_shared<World>();
  auto pool = make_pool(world, 2);
  auto first = pool->checkout();  // takes the idle one
  ASSERT_TRUE(first);
  world->hold_opens = true;
  std::optional<std::expected<Pool::Pooled, CheckoutError>> got;
  std::thread opener([&] { got.emplace(pool->checkout()); });
  ASSERT_TRUE(world->wait_for([&] { return world->opens_waiting == 1; }));
  pool->close(PoolClock::now());
  {
    std::lock_guard lock(world->mutex);
    world->hold_opens = false;
    world->bump();
  }
  opener.join();
  ASSERT_TRUE(got && *got);
  const int dropped_before = world->dropped;
  got.reset();
  EXPECT_EQ(world->dropped, dropped_before + 1);
}

}  // namespace
}  // namespace vorel::sql
