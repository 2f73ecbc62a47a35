#include <vorel/postgres/pg_conn.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

#include <vorel/platform/log_capture.hpp>
#include <vorel/postgres/pg_pool.hpp>

#include "server_fixture.hpp"

namespace vorel::postgres {
namespace {

using config::TlsSetting;
using testing::test_server;

TEST(ConnectPg, EachTlsModeGivesItsOutcomeOrItsRefusal) {
  VDE_REQUIRE_PG_SERVER();
  const auto& server = *test_server();
  ASSERT_FALSE(server.ca_file.empty()) << "the test server runs with TLS (VDE_PG_SSLROOTCERT)";
  struct Case {
    const char* name;
    TlsSetting tls;
    bool strict;
    std::optional<std::string> ca_file;
    std::vector<std::pair<std::string, std::string>> overrides;
    std::optional<TlsOutcome> outcome;  // none: refused with `refusal` in the text
    std::string refusal;
  };
  const std::string ca = server.ca_file;
  // The certificate names localhost and 127.0.0.1; reaching it as another name fails the host check.
  const std::vector<std::pair<std::string, std::string>> other_name{{"host", "db.example.invalid"},
                                                                    {"hostaddr", server.host}};
  const Case cases[] = {
      {"disable", TlsSetting::disable, false, std::nullopt, {}, TlsOutcome::plain, ""},
      {"disable strict", TlsSetting::disable, true, std::nullopt, {}, std::nullopt,
       "TLS: TLS is strict for the database, and its connection is not encrypted (`tls: disable`); strict TLS needs "
       "`tls: verify-ca` or `verify-full`"},
      // The certificate is self-signed and trusted by nothing: prefer and require do not verify.
      {"prefer", TlsSetting::prefer, false, std::nullopt, {}, TlsOutcome::encrypted, ""},
      {"require", TlsSetting::require, false, std::nullopt, {}, TlsOutcome::encrypted, ""},
      {"require with a ca_file still does not verify", TlsSetting::require, false, ca, other_name,
       TlsOutcome::encrypted, ""},
      {"require strict", TlsSetting::require, true, std::nullopt, {}, std::nullopt,
       "its connection is not verified (`tls: require`)"},
      {"verify-ca", TlsSetting::verify_ca, true, ca, {}, TlsOutcome::verified, ""},
      {"verify-ca ignores the host name", TlsSetting::verify_ca, false, ca, other_name, TlsOutcome::verified, ""},
      {"verify-ca against the system bundle", TlsSetting::verify_ca, false, std::nullopt, {}, std::nullopt,
       "certificate verify failed"},
      {"verify-full", TlsSetting::verify_full, true, ca, {}, TlsOutcome::verified, ""},
      {"verify-full checks the host name", TlsSetting::verify_full, false, ca, other_name, std::nullopt,
       "does not match host name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto connected = connect_pg(server.config(c.overrides), PgTlsPolicy{c.tls, c.strict, c.ca_file}, std::nullopt);
    if (c.outcome) {
      ASSERT_TRUE(connected) << connected.error();
      EXPECT_EQ(connected->second, *c.outcome);
      EXPECT_TRUE(connected->first.is_open());
    } else {
      ASSERT_FALSE(connected);
      EXPECT_NE(connected.error().find(c.refusal), std::string::npos) << connected.error();
    }
  }
}

TEST(ConnectPg, AServerWithoutTlsIsPlainUnderPreferAndRefusedAboveIt) {
  VDE_REQUIRE_PG_SERVER();
  const char* plain_port = std::getenv("VDE_PG_PLAIN_PORT");
  if (plain_port == nullptr) {
    if (testing::running_in_ci()) FAIL() << "no PostgreSQL test server without TLS in CI";
    GTEST_SKIP() << "VDE_PG_PLAIN_PORT not set: no test server without TLS";
  }
  const auto config = test_server()->config({{"port", plain_port}});
  struct Case {
    TlsSetting tls;
    bool strict;
    std::optional<TlsOutcome> outcome;
    std::string refusal;
  };
  const Case cases[] = {
      {TlsSetting::prefer, false, TlsOutcome::plain, ""},
      {TlsSetting::prefer, true, std::nullopt,
       "TLS: TLS is strict for the database, and its connection is not encrypted (`tls: prefer`)"},
      {TlsSetting::require, false, std::nullopt, "server does not support SSL"},
      {TlsSetting::verify_ca, false, std::nullopt, "server does not support SSL"},
      {TlsSetting::verify_full, false, std::nullopt, "server does not support SSL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.tls));
    auto connected = connect_pg(config, PgTlsPolicy{c.tls, c.strict, test_server()->ca_file}, std::nullopt);
    if (c.outcome) {
      ASSERT_TRUE(connected) << connected.error();
      EXPECT_EQ(connected->second, *c.outcome);
    } else {
      ASSERT_FALSE(connected);
      EXPECT_NE(connected.error().find(c.refusal), std::string::npos) << connected.error();
    }
  }
}

TEST(ConnectPg, APassedDeadlineAndABadPasswordFailWithTheirTexts) {
  VDE_REQUIRE_PG_SERVER();
  const auto& server = *test_server();
  const PgTlsPolicy plain{TlsSetting::disable, false, std::nullopt};
  auto late = connect_pg(server.config(), plain, sql::PoolClock::now() - std::chrono::milliseconds(1));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "PostgreSQL connection startup exceeded the deadline: deadline has elapsed");
  auto refused = connect_pg(server.config({{"password", "wrong"}}), plain, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("password authentication failed"), std::string::npos) << refused.error();
}

TEST(OpenPgConn, SetsTheSessionUpAndRecordsTheLatestTlsOutcome) {
  VDE_REQUIRE_PG_SERVER();
  const auto& server = *test_server();
  PgConnector connector(server.config(), PgTlsPolicy{TlsSetting::require, false, std::nullopt});
  EXPECT_EQ(connector.tls_outcome(), std::nullopt);
  auto conn = open_pg_conn(connector, sql::PoolClock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_EQ(connector.tls_outcome(), TlsOutcome::encrypted);
  EXPECT_EQ(testing::query_value(*conn, "SHOW TimeZone"), "UTC");
  EXPECT_EQ(testing::query_value(*conn, "SHOW DateStyle"), "ISO, YMD");
  EXPECT_EQ(testing::query_value(*conn, "SHOW extra_float_digits"), "3");
  EXPECT_EQ(testing::query_value(*conn, "SHOW bytea_output"), "hex");
  EXPECT_EQ(testing::query_value(*conn, "SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()"), "true");

  PgConnector strict(server.config(), PgTlsPolicy{TlsSetting::prefer, true, std::nullopt});
  auto refused = open_pg_conn(strict, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ir::ExecError::Kind::connection_lost);
  EXPECT_EQ(strict.tls_outcome(), std::nullopt);  // a failed open records nothing
}

TEST(ServerVersion, TheTestServerIsOlderThanTheSupportedVersionsAndIsWarnedAbout) {
  VDE_REQUIRE_PG_SERVER();
  auto conn = testing::open_plain(*test_server());
  platform::LogCapture capture("vorel_dezedor::sql=warn");
  const auto version = check_server_version(conn, sql::PoolClock::now() + std::chrono::seconds(10));
  ASSERT_GE(version, 150000);
  ASSERT_LT(version, 180000);
  const auto expected = fmt::format(
      "PostgreSQL {}.{} is older than the supported versions (18 and 19); it may work, but it is not tested",
      version / 10000, version % 10000);
  const auto events = capture.events_with_message(expected);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "vorel_dezedor::sql");
  EXPECT_EQ(events[0].level, platform::LogLevel::warn);
  const auto* field = events[0].field("server_version_num");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(*field, platform::LogValue(version));
}

}  // namespace
}  // namespace vorel::postgres
