// Database connections: how they are read, and that the texts made of them never carry a secret.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include <vorel/config/database_connection.hpp>

namespace vorel::config {
namespace {

constexpr std::string_view secret = "s3cr#t/pw:x";

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

std::filesystem::path write_file(const std::string& name, const std::string& content) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path) << content;
  return path;
}

DatabaseSection parts_section() {
  DatabaseSection section;
  section.kind = "postgres";
  section.host = "db.internal";
  section.port = 5432;
  section.user = "app user";
  section.database = "orders";
  return section;
}

TEST(DatabaseConnection, SecretsReachTheUrlButNoText) {
  ScopedVariable password("VOREL_TEST_DB_PASSWORD", std::string(secret).c_str());
  ScopedVariable url("VOREL_TEST_DB_URL", "postgres://u:s3cr#t/pw:x@h/db");
  const auto password_file = write_file("vorel_db_password.txt", "\n  s3cr#t/pw:x \n");

  struct Case {
    std::string label;
    DatabaseSection section;
    std::string expected_url;
    std::string shown_source;
  };
  DatabaseSection by_env = parts_section();
  by_env.password_env = "VOREL_TEST_DB_PASSWORD";
  DatabaseSection by_file = parts_section();
  by_file.password_file = password_file.string();
  DatabaseSection by_url;
  by_url.kind = "postgres";
  by_url.url_env = "VOREL_TEST_DB_URL";
  const Case cases[] = {
      {"password_env", by_env, "postgres://app%20user:s3cr%23t%2Fpw%3Ax@db.internal:5432/orders",
       "$VOREL_TEST_DB_PASSWORD"},
      {"password_file", by_file, "postgres://app%20user:s3cr%23t%2Fpw%3Ax@db.internal:5432/orders",
       password_file.string()},
      {"url_env", by_url, "postgres://u:s3cr#t/pw:x@h/db", "$VOREL_TEST_DB_URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto resolved = resolve_database_connection("main", c.section, "/");
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    auto url = connection_url("main", *resolved, "postgres");
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(*url, c.expected_url);

    const std::string description = connection_text(*resolved);
    EXPECT_EQ(description.find("s3cr"), std::string::npos) << description;
    EXPECT_NE(description.find(c.shown_source), std::string::npos) << description;
    const std::string settings = settings_text(c.section);
    EXPECT_EQ(settings.find("s3cr"), std::string::npos) << settings;
  }
}

TEST(DatabaseConnection, UnreadableSecretsFailNamingTheSourceOnly) {
  ScopedVariable blank("VOREL_TEST_BLANK", "  \t");
  DatabaseSection unset = parts_section();
  unset.password_env = "VOREL_TEST_NEVER_SET";
  DatabaseSection blank_password = parts_section();
  blank_password.password_env = "VOREL_TEST_BLANK";
  DatabaseSection missing_file;
  missing_file.kind = "sqlite";
  missing_file.url_file = "no-such-url.txt";
  DatabaseSection endless_file = missing_file;
  endless_file.url_file = "/dev/zero";
  const std::pair<DatabaseSection, std::string> cases[] = {
      {unset, "databases.main.password_env: $VOREL_TEST_NEVER_SET is not set"},
      {blank_password, "databases.main.password_env: $VOREL_TEST_BLANK is not set"},
      {missing_file, "databases.main.url_file: /cfg/no-such-url.txt: No such file or directory"},
      {endless_file, "databases.main.url_file: /dev/zero: longer than 65536 bytes"},
  };
  for (const auto& [section, message] : cases) {
    auto resolved = resolve_database_connection("main", section, "/cfg");
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error(), message);
  }
}

TEST(DatabaseConnection, AnEntryWithoutConnectionHasNoUrl) {
  DatabaseSection section;
  section.kind = "memory";
  auto resolved = resolve_database_connection("main", section, "/");
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(connection_text(*resolved), "None");
  EXPECT_EQ(connection_url("main", *resolved, "postgres").error(),
            "databases.main: no connection: set `url_env`, `url_file` or the parts form (`host`, `user`, ...)");
}

TEST(DatabaseConnection, ThePasswordlessPartsFormHasNoColonBeforeTheHost) {
  DatabaseSection section = parts_section();
  section.port.reset();
  section.database.reset();
  auto resolved = resolve_database_connection("main", section, "/");
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(connection_url("main", *resolved, "mariadb").value(), "mariadb://app%20user@db.internal");
}

TEST(DatabaseConnection, SettingsTextsCompareEverythingButChanges) {
  DatabaseSection base = parts_section();
  base.password_env = "PW";
  DatabaseSection other_changes = base;
  other_changes.changes = ChangesConfig{ChangesSwitch::off};
  EXPECT_NE(settings_text(base), settings_text(other_changes));
  EXPECT_EQ(settings_text_without_changes(base), settings_text_without_changes(other_changes));

  DatabaseSection other_password = base;
  other_password.password_env = "OTHER_PW";
  DatabaseSection other_pool = base;
  other_pool.pool.max = 8;
  DatabaseSection in_memory = base;
  in_memory.host.reset();
  in_memory.url_env = "DB";
  for (const DatabaseSection* changed : {&other_password, &other_pool, &in_memory}) {
    EXPECT_NE(settings_text_without_changes(base), settings_text_without_changes(*changed));
  }
}

}  // namespace
}  // namespace vorel::config
