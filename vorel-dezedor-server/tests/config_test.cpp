#include "config/config.hpp"

#include <gtest/gtest.h>

namespace vorel::server {
namespace {

constexpr std::string_view minimal = "services:\n  demo: {datasources: []}\ndatabases: {}\n";

struct BadConfig {
  std::string_view text;
  std::string_view message;  // without the "config.yaml: " prefix
};

const BadConfig bad_configs[] = {
    {"", "missing field `services`"},
    {"# only a comment\n", "missing field `services`"},
    {"databases: {}\n", "missing field `services`"},
    {"services: {}\ndatabases: {}\n", "services: name at least one service"},
    {"services:\n  a: {}\n", "missing field `databases`"},
    {"- a\n- b\n", "invalid type: sequence, expected struct Config"},
    {"services:\n  a: {}\ndatabases: {}\nlimits: {}\nlimits: {}\n", "duplicate field `limits`"},
    {"services: ~\ndatabases: {}\n", "services: invalid type: unit value, expected a map at line 1 column 11"},
    {"services:\n  a: {}\ndatabases: {}\nlimits: {max_connections: 0, max_batch_response_bytes: 0}\n",
     "limits.max_connections: must be at least 1"},
    {"services:\n  a: {}\ndatabases: {}\nlimits: {max_in_flight: 0}\n", "limits.max_in_flight: must be at least 1"},
    {"services:\n  a: {limits: {max_in_flight: 5}}\ndatabases: {}\n",
     "limits.max_in_flight: set it in the top-level `limits`; it covers the whole process"},
    {"services:\n  a: {}\ndatabases: {}\nlog: {level: loud}\n", "log.level: unknown level `loud`"},
    {"services:\n  a: {}\ndatabases: {}\ndisable_update_check: yes\n",
     "disable_update_check: invalid type: string \"yes\", expected a boolean at line 4 column 23"},
    {"services:\n  a: {}\ndatabases: {}\n---\nservices: {}\n",
     "deserializing from YAML containing more than one document is not supported"},
};

TEST(LoadConfig, RefusesBadDocumentsWithOneMessage) {
  for (const auto& [text, message] : bad_configs) {
    SCOPED_TRACE(text);
    auto config = parse_config(text, "config.yaml");
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error(), "config.yaml: " + std::string(message));
  }
}

TEST(LoadConfig, UnknownTopLevelKeyListsEveryKey) {
  auto config = parse_config("services:\n  a: {}\ndatabases: {}\nListen: x\n", "c.yaml");
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error(),
            "c.yaml: unknown field `Listen`, expected one of `listen`, `services`, `databases`, `startup`, `limits`, "
            "`auth`, `cors`, `request_facts`, `i18n`, `metadata`, `log`, `shutdown`, `disable_update_check`, "
            "`scripts`, `http`, `reactions`, `jobs`, `files`, `stream_stores`, `libraries`, `observability`, "
            "`health`, `observe`, `explain` at line 4 column 1");
}

TEST(LoadConfig, FillsDefaultsAndOrdersServicesByName) {
  auto config = parse_config("services:\n  b: {}\n  a: {root: /x}\n  B: {}\ndatabases:\n  1: {kind: memory}\n",
                             "dir/config.yaml");
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->listen, "127.0.0.1:8080");
  std::vector<std::string> names;
  for (const auto& [name, service] : config->services) names.push_back(name + "=" + service.root);
  EXPECT_EQ(names, (std::vector<std::string>{"B=/B", "a=/x", "b=/b"}));
  EXPECT_EQ(config->databases.begin()->first, "1");
  EXPECT_EQ(config->shutdown.grace_seconds, 30u);
  EXPECT_EQ(config->shutdown.ready_delay_seconds, 0u);
  EXPECT_FALSE(config->disable_update_check);
  EXPECT_EQ(config->config_dir, "dir");
}

TEST(LoadConfig, EmptyListenIsTheEmptyTextAndNumbersAreText) {
  auto empty = parse_config(std::string(minimal) + "listen:\n", "c.yaml");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(empty->listen, "");
  auto number = parse_config(std::string(minimal) + "listen: 8080\n", "c.yaml");
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ(number->listen, "8080");
}

TEST(LoadConfig, RequestDeadlineComesFromTheServiceThenTheTopLevel) {
  auto config = parse_config(
      "limits: {request_deadline_ms: 10000}\nservices:\n  a: {limits: {request_deadline_ms: 45000}}\n  b: {}\n"
      "databases: {}\n",
      "c.yaml");
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(effective_request_deadline_ms(*config, config->services.at("a")), 45000u);
  EXPECT_EQ(effective_request_deadline_ms(*config, config->services.at("b")), 10000u);
  auto defaults = parse_config(minimal, "c.yaml");
  EXPECT_EQ(effective_request_deadline_ms(*defaults, defaults->services.at("demo")), 60000u);
}

TEST(LoadConfig, MissingFileNamesTheFile) {
  auto config = load_config("/nonexistent/vorel.yaml");
  ASSERT_FALSE(config.has_value());
  EXPECT_TRUE(config.error().starts_with("/nonexistent/vorel.yaml: No such file or directory")) << config.error();
}

}  // namespace
}  // namespace vorel::server
