#include "databases/availability.hpp"

#include <string>

#include <gtest/gtest.h>

#include <vorel/platform/log_capture.hpp>

namespace vorel::server {
namespace {

using namespace std::chrono_literals;

TEST(ClassifyFailureCause, TakesTheFirstKeywordInTableOrderIgnoringAsciiCase) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"check: table `orders` does not exist", "schema"},
      {"CHECK: whatever", "schema"},
      {"check", "other"},  // too short to be the prefix, no other keyword
      {"databases.main.url_env: $DB_URL is not set", "credentials"},
      {"open: No such file or directory", "credentials"},
      {"databases.pg: no connection: set `url_env`", "credentials"},
      {"could not translate host name: Name or service not known", "dns"},
      {"DNS failure", "dns"},
      {"connection REFUSED by 127.0.0.1:1", "refused"},
      {"password authentication failed for user x", "auth"},
      {"Access denied for user", "auth"},
      {"the server certificate is not trusted", "tls"},
      {"SSL handshake timeout", "tls"},  // the earlier test wins
      {"connect timed out", "timeout"},
      {"the server did not answer", "timeout"},
      {"database \"shop\" does not exist", "schema"},
      {"Unknown database 'shop'", "schema"},
      {"", "other"},
      {"disk I/O error", "other"},
  };
  for (const auto& [text, cause] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(classify_failure_cause(text), cause);
  }
}

TEST(BackoffJitter, MixesTheClockReadingIntoAFactorFromAHalfToAlmostOne) {
  EXPECT_DOUBLE_EQ(backoff_jitter_factor(0), 0.839);
  EXPECT_DOUBLE_EQ(backoff_jitter_factor(1), 0.9635);
  EXPECT_DOUBLE_EQ(backoff_jitter_factor(1734567890123456789ULL), 0.8475);
  EXPECT_DOUBLE_EQ(backoff_jitter_factor(UINT64_MAX), 0.5635);
  for (std::uint64_t n = 0; n < 5000; ++n) {
    const double factor = backoff_jitter_factor(n * 7919);
    ASSERT_GE(factor, 0.5);
    ASSERT_LE(factor, 0.9995);
  }
}

std::uint64_t field_u64(const platform::CapturedEvent& event, std::string_view name) {
  const platform::LogValue* value = event.field(name);
  return value != nullptr && std::holds_alternative<std::uint64_t>(*value) ? std::get<std::uint64_t>(*value) : UINT64_MAX;
}

std::string field_text(const platform::CapturedEvent& event, std::string_view name) {
  const platform::LogValue* value = event.field(name);
  return value != nullptr && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value) : "<none>";
}

TEST(RecordDatabaseFailure, TheFirstFailureStartsADownPeriodAndSaysWhenTheNextAttemptComes) {
  platform::LogCapture log;
  DatabaseState database("main");
  const auto now = std::chrono::steady_clock::now();
  record_database_failure_at(database, "connection refused", now, 0);
  EXPECT_EQ(database.current_status(), DatabaseStatus::unavailable);
  EXPECT_EQ(database.failed_attempts(), 1u);
  ASSERT_TRUE(database.down);
  EXPECT_EQ(database.down->cause, "refused");
  EXPECT_EQ(database.down->attempts, 1u);
  EXPECT_EQ(database.down->since, now);
  EXPECT_EQ(database.down->delay, 1s);
  EXPECT_EQ(database.down->next_attempt, now + 839ms);  // 1 s × 0.839
  const auto events = log.events_with_message("database unavailable: its services answer 503 until it is reached");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "vorel_dezedor_server::databases");
  EXPECT_EQ(events[0].level, platform::LogLevel::warn);
  EXPECT_EQ(field_text(events[0], "database"), "main");
  EXPECT_EQ(field_text(events[0], "cause"), "refused");
  EXPECT_EQ(field_text(events[0], "error"), "connection refused");
  EXPECT_EQ(field_u64(events[0], "retry_in_ms"), 839u);
}

TEST(RecordDatabaseFailure, RealClockWaitsLieBetweenHalfAndAllOfTheDelay) {
  platform::LogCapture log;
  DatabaseState database("main");
  record_database_failure(database, "connection refused");
  const auto events = log.events_with_message("database unavailable: its services answer 503 until it is reached");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_GE(field_u64(events[0], "retry_in_ms"), 500u);
  EXPECT_LE(field_u64(events[0], "retry_in_ms"), 1000u);
}

TEST(RecordDatabaseFailure, DelaysDoubleUpToTheMaximum) {
  DatabaseState database("main");
  const auto now = std::chrono::steady_clock::now();
  const std::chrono::nanoseconds expected[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
  for (const auto delay : expected) {
    record_database_failure_at(database, "refused", now, UINT64_MAX);  // factor 0.5635
    ASSERT_EQ(database.down->delay, delay);
    const auto wait = database.down->next_attempt - now;
    EXPECT_GE(wait, delay / 2);
    EXPECT_LE(wait, delay);
  }
  // A smaller maximum caps even the first delay, and doubling never passes it.
  DatabaseState capped("capped");
  capped.retry_initial = 5s;
  capped.retry_max = 3s;
  record_database_failure_at(capped, "refused", now, 0);
  EXPECT_EQ(capped.down->delay, 3s);
  record_database_failure_at(capped, "refused", now, 0);
  EXPECT_EQ(capped.down->delay, 3s);
  // A huge maximum saturates instead of wrapping.
  DatabaseState huge("huge");
  huge.retry_initial = std::chrono::nanoseconds::max() / 3;
  huge.retry_max = std::chrono::nanoseconds::max();
  for (int i = 0; i < 4; ++i) record_database_failure_at(huge, "refused", now, 1);
  EXPECT_EQ(huge.down->delay, std::chrono::nanoseconds::max());
  EXPECT_GT(huge.down->next_attempt, now);
}

TEST(RecordDatabaseFailure, RepeatsAreLoggedEveryTenAttemptsAndACauseChangeEveryTime) {
  platform::LogCapture log;
  DatabaseState database("main");
  const auto now = std::chrono::steady_clock::now();
  for (int i = 0; i < 25; ++i) record_database_failure_at(database, "connection refused", now + std::chrono::seconds(i), 0);
  const auto still = log.events();
  std::vector<std::string> messages;
  for (const auto& event : still) messages.push_back(event.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"database unavailable: its services answer 503 until it is reached",
                                                "database still down after 10 attempts",
                                                "database still down after 20 attempts"}));
  EXPECT_EQ(field_u64(still[1], "attempts"), 10u);
  EXPECT_EQ(field_u64(still[1], "down_for_s"), 9u);

  record_database_failure_at(database, "password authentication failed", now, 0);
  record_database_failure_at(database, "password authentication failed", now, 0);
  record_database_failure_at(database, "connection refused", now, 0);
  const auto changed = log.events_with_message("database still unavailable, for another cause");
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(field_text(changed[0], "cause"), "auth");
  EXPECT_EQ(field_text(changed[0], "was"), "refused");
  EXPECT_EQ(field_u64(changed[0], "attempts"), 26u);
  EXPECT_EQ(field_text(changed[1], "was"), "auth");
  EXPECT_EQ(database.down->cause, "refused");
  EXPECT_EQ(database.failed_attempts(), 28u);
}

TEST(MarkDatabaseAvailable, EndsTheDownPeriodAndLogsOnlyWhenThereWasOne) {
  platform::LogCapture log;
  DatabaseState database("main");
  mark_database_available(database);
  EXPECT_EQ(database.current_status(), DatabaseStatus::available);
  EXPECT_TRUE(log.events().empty());

  for (int i = 0; i < 7; ++i) record_database_failure(database, "connection refused");
  mark_database_available(database);
  EXPECT_EQ(database.current_status(), DatabaseStatus::available);
  EXPECT_FALSE(database.down);
  const auto again = log.events_with_message("database available again");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].level, platform::LogLevel::info);
  EXPECT_EQ(field_u64(again[0], "attempts"), 7u);
  EXPECT_LT(field_u64(again[0], "down_for_ms"), 60000u);
  // The counter of failures is never reset; a new period starts afresh.
  EXPECT_EQ(database.failed_attempts(), 7u);
  record_database_failure(database, "connection refused");
  EXPECT_EQ(database.down->attempts, 1u);
  EXPECT_EQ(log.events_with_message("database unavailable: its services answer 503 until it is reached").size(), 2u);
}

TEST(DatabaseRetryAfter, RoundsTheWaitUpToWholeSecondsAndIsAtLeastOne) {
  DatabaseState database("main");
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(database_retry_after(database, now), 1u);
  const std::pair<std::chrono::steady_clock::duration, std::uint64_t> cases[] = {
      {2200ms, 3}, {4s, 4}, {-5s, 1}, {1ns, 1}, {59999ms, 60}};
  for (const auto& [ahead, seconds] : cases) {
    database.down = DownState{.cause = "refused", .attempts = 1, .since = now, .next_attempt = now + ahead, .delay = 1s};
    EXPECT_EQ(database_retry_after(database, now), seconds);
  }
}

}  // namespace
}  // namespace vorel::server
