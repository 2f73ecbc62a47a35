#include <vorel/postgres/pg_pool.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>


#include "server_fixture.hpp"

namespace vorel::postgres {
namespace {

using namespace std::chrono_literals;
using testing::test_server;

std::shared_ptr<PgPool> make_pool(std::uint32_t max, std::uint32_t min_idle = 0) {
  config::PoolSection section;
  section.max = max;
  section.min_idle = min_idle;
  section.checkout_timeout = config::ConfigDuration{0, 200'000'000};
  auto pool = create_pg_pool(test_server()->url(), PgTlsPolicy{config::TlsSetting::require, false, std::nullopt},
                             section);
  EXPECT_TRUE(pool) << pool.error().text();
  return pool ? *pool : nullptr;
}

TEST(PgPool, AnExhaustedPoolAnswersBusyAndRecoversWhenAConnectionComesBack) {
  VDE_REQUIRE_PG_SERVER();
  auto pool = make_pool(2);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->kind().connector->tls_outcome(), TlsOutcome::encrypted);
  auto a = pg_checkout(*pool);
  auto b = pg_checkout(*pool);
  ASSERT_TRUE(a && b);
  EXPECT_NE((*a)->backend_pid(), (*b)->backend_pid());
  auto c = pg_checkout(*pool);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(), "the database is busy: all 2 connections of its pool are in use");
  const int pid_b = (*b)->backend_pid();
  b = std::unexpected(ir::ExecError(ir::ExecError::Timeout{}));  // gives the connection back
  auto d = pg_checkout(*pool);
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)->backend_pid(), pid_b);
  EXPECT_EQ(testing::query_value(**d, "SELECT 1::int8"), "1");
  pool->close(sql::PoolClock::now());
  auto closed = pg_checkout(*pool);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "connection lost: the connection pool is closed");
}

TEST(PgPool, AConnectionTheServerEndedWhileIdleIsReplacedAtCheckout) {
  VDE_REQUIRE_PG_SERVER();
  auto pool = make_pool(1);
  ASSERT_TRUE(pool);
  int old_pid = 0;
  {
    auto conn = pg_checkout(*pool);
    ASSERT_TRUE(conn);
    old_pid = (*conn)->backend_pid();
  }
  auto killer = testing::open_plain(*test_server());
  EXPECT_EQ(testing::query_value(killer, fmt::format("SELECT pg_terminate_backend({})::int4", old_pid)), "1");
  ASSERT_TRUE(testing::wait_for_value(
      killer, fmt::format("SELECT count(*) FROM pg_stat_activity WHERE pid = {}", old_pid), "0"));
  auto fresh = pg_checkout(*pool);
  ASSERT_TRUE(fresh) << fresh.error().text();
  EXPECT_NE((*fresh)->backend_pid(), old_pid);
  EXPECT_EQ(testing::query_value(**fresh, "SELECT 2::int8"), "2");
}

TEST(PgPool, ABrokenConnectionIsReplacedInTheBackgroundUpToMinIdle) {
  VDE_REQUIRE_PG_SERVER();
  auto pool = make_pool(3, 1);
  ASSERT_TRUE(pool);
  {
    auto conn = pg_checkout(*pool);
    ASSERT_TRUE(conn);
    (*conn)->flags().broken.store(true);
  }
  // The replacement comes from a "pool-replenish" thread; the checkout then finds it idle.
  auto deadline = sql::PoolClock::now() + 15s;
  while (pool->stats().idle != 1 && sql::PoolClock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(pool->stats(), (sql::PoolStats{0, 1, 0}));
}

TEST(PgPool, RefusesTlsSettingsInTheUrl) {
  auto pool = create_pg_pool("postgresql://u@127.0.0.1:1/db?sslmode=disable", PgTlsPolicy{}, config::PoolSection{});
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().text(),
            "backend error: Postgres: set TLS with the database's `tls` and `ca_file`, not `sslmode` or `sslrootcert` "
            "in the URL");
  // A verifying mode reads its ca_file when the pool is made, before any connect.
  auto no_roots = create_pg_pool("postgresql://u@127.0.0.1:1/db",
                                 PgTlsPolicy{config::TlsSetting::verify_full, false, "/nonexistent/roots.pem"},
                                 config::PoolSection{});
  ASSERT_FALSE(no_roots);
  EXPECT_EQ(no_roots.error().text(), "backend error: TLS: ca_file /nonexistent/roots.pem: No such file or directory");
}

}  // namespace
}  // namespace vorel::postgres
