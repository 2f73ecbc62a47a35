// The start-up summary of databases: names and kinds, never a connection secret.
#include <cstdlib>

#include <gtest/gtest.h>

#include <vorel/config/database_connection.hpp>

#include "app/app.hpp"
#include "text/debug_text.hpp"

namespace vorel::server {
namespace {

constexpr std::string_view secret = "s3cr#t/pw:x";

TEST(DatabaseConnection, TheStartUpSummaryNamesDatabasesWithoutTheirConnections) {
  ::setenv("VOREL_TEST_DB_PASSWORD", std::string(secret).c_str(), 1);
  App app;
  config::DatabaseSection section{.kind = "postgres", .host = "db.internal", .port = 5432, .user = "app user",
                                  .password_env = "VOREL_TEST_DB_PASSWORD", .database = "orders"};
  app.databases.push_back(
      {.name = "main", .kind = "postgres", .settings_text = config::settings_text_without_changes(section)});
  app.databases.push_back({.name = "cache", .kind = "memory", .reached = true});
  EXPECT_EQ(databases_debug_text(app), R"([("main", "postgres", false), ("cache", "memory", true)])");
  EXPECT_EQ(app.databases.front().settings_text.find("s3cr"), std::string::npos);
  EXPECT_NE(app.databases.front().settings_text.find("VOREL_TEST_DB_PASSWORD"), std::string::npos);
  ::unsetenv("VOREL_TEST_DB_PASSWORD");
}

TEST(DatabaseConnection, ListedNamesAreQuotedWithTheirControlCharactersEscaped) {
  EXPECT_EQ(debug_text_list({}), "[]");
  EXPECT_EQ(debug_text_list({"main", "a\"b", std::string("nul\0\x7f", 5)}), R"(["main", "a\"b", "nul\0\u{7f}"])");
}

}  // namespace
}  // namespace vorel::server
