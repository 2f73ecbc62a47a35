#include <vorel/sql/pool/pool_settings.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <vorel/sql/pool/checkout_error.hpp>

namespace vorel::sql {
namespace {

using namespace std::chrono_literals;

TEST(PoolSettings, DerivesEachSettingFromTheSection) {
  struct Case {
    config::PoolSection section;
    std::uint32_t max, min_idle;
    PoolClock::duration connect, checkout;
  };
  const Case cases[] = {
      {{}, 10, 0, 5s, 5s},
      {{0u, std::nullopt, std::nullopt, std::nullopt}, 1, 0, 5s, 5s},
      {{4u, 9u, std::nullopt, std::nullopt}, 4, 4, 5s, 5s},
      {{std::nullopt, 3u, config::ConfigDuration{2, 500'000'000}, config::ConfigDuration{0, 250'000'000}}, 10, 3,
       2500ms, 250ms},
  };
  for (const auto& c : cases) {
    const auto settings = pool_settings(c.section);
    EXPECT_EQ(settings.max, c.max);
    EXPECT_EQ(settings.min_idle, c.min_idle);
    EXPECT_EQ(settings.connect_timeout, c.connect);
    EXPECT_EQ(settings.checkout_timeout, c.checkout);
  }
}

TEST(PoolSettings, SaturatesADeadlineBeyondTheClock) {
  const Deadline now = PoolClock::now();
  EXPECT_EQ(saturating_deadline(now, PoolClock::duration::max()), Deadline::max());
  EXPECT_EQ(saturating_deadline(now, 1s), now + 1s);
}

TEST(CheckoutErrorToExec, MapsEachKindToTheSharedError) {
  const ir::ExecError open_failure = ir::ExecError::ConnectionLost{ir::SharedText("refused")};
  EXPECT_EQ(checkout_error_to_exec({CheckoutError::Kind::open, open_failure, std::nullopt, 0}).text(),
            "connection lost: refused");
  EXPECT_EQ(checkout_error_to_exec({CheckoutError::Kind::busy, std::nullopt, 5s, 7}).text(),
            "the database is busy: all 7 connections of its pool are in use");
  const auto closed = checkout_error_to_exec({CheckoutError::Kind::closed, std::nullopt, std::nullopt, 0});
  EXPECT_EQ(closed.kind(), ir::ExecError::Kind::connection_lost);
  EXPECT_EQ(closed.text(), "connection lost: the connection pool is closed");
}

}  // namespace
}  // namespace vorel::sql
