#include "app/app_build.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include <vorel/platform/testing/fake_env.hpp>

#include "config_files/json_files.hpp"
#include "app/seed_rows.hpp"
#include "app/sign_in.hpp"
#include "net/socket.hpp"
#include "app/startup_flags.hpp"

namespace vorel::server {
namespace {

SocketAddress address_of(const std::string& text) {
  auto addresses = resolve_listen_text(text);
  EXPECT_TRUE(addresses && !addresses->empty()) << text;
  return addresses->front();
}

TEST(Assembly, LoopbackIsThe127NetworkAndIpv6LoopbackOnly) {
  EXPECT_TRUE(address_of("127.1.2.3:80").is_loopback());
  EXPECT_TRUE(address_of("[::1]:80").is_loopback());
  EXPECT_FALSE(address_of("0.0.0.0:80").is_loopback());
  EXPECT_FALSE(address_of("[::]:80").is_loopback());
  EXPECT_FALSE(address_of("[::ffff:127.0.0.1]:80").is_loopback());
}

TEST(Assembly, RefusesSignInWithoutCredentialsOnReachableListeners) {
  struct Case {
    config::AuthSection::Kind kind;
    std::vector<std::string> roles;
    bool allow_insecure;
    bool loopback;
    std::optional<std::string_view> label;
  };
  const Case cases[] = {
      {config::AuthSection::Kind::dev_headers, {}, false, false, "dev-headers"},
      {config::AuthSection::Kind::fixed, {"admin"}, false, false, "fixed with roles"},
      {config::AuthSection::Kind::fixed, {}, false, false, "fixed"},
      {config::AuthSection::Kind::dev_headers, {}, true, false, std::nullopt},
      {config::AuthSection::Kind::fixed, {"admin"}, false, true, std::nullopt},
      {config::AuthSection::Kind::dev_headers, {}, false, true, std::nullopt},
      {config::AuthSection::Kind::anonymous, {}, false, false, std::nullopt},
      {config::AuthSection::Kind::jwt, {}, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    config::AuthSection auth;
    auth.kind = c.kind;
    auth.roles = c.roles;
    auth.allow_insecure = c.allow_insecure;
    const auto refusal = sign_in_refusal(auth, c.loopback);
    ASSERT_EQ(refusal.has_value(), c.label.has_value()) << config::auth_kind_name(c.kind);
    if (refusal) {
      EXPECT_EQ(*refusal, "auth.kind: " + std::string(*c.label) +
                              " gives every caller an identity without a credential, and the server listens on an "
                              "address other hosts can reach. Listen on a loopback address (127.0.0.1), use a real "
                              "authenticator (`jwt`), or set `auth.allow_insecure: true` to accept the risk");
    }
  }
}

using platform::testing::fake_env;

TEST(Assembly, StartupFlagsTakeTheirEnvironmentOverrides) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    StartupFlags configured;
    std::optional<std::pair<bool, bool>> effective;
    std::string_view error;
  };
  const Case cases[] = {
      {{{"VOREL_DEZEDOR_REQUIRE_TLS", " TRUE "}}, {}, std::pair{false, true}, ""},
      {{{"VOREL_DEZEDOR_REQUIRE_DATABASES", "0"}}, {true, true}, std::pair{false, true}, ""},
      {{{"VOREL_DEZEDOR_REQUIRE_DATABASES", "   "}}, {true, false}, std::pair{true, false}, ""},
      {{{"VOREL_DEZEDOR_REQUIRE_DATABASES", "yes"}, {"VOREL_DEZEDOR_REQUIRE_TLS", "Bad"}},
       {},
       std::nullopt,
       "VOREL_DEZEDOR_REQUIRE_DATABASES: `yes` is not 1, 0, true or false"},
      {{{"VOREL_DEZEDOR_REQUIRE_TLS", "Yes"}}, {}, std::nullopt, "VOREL_DEZEDOR_REQUIRE_TLS: `Yes` is not 1, 0, true or false"},
  };
  for (const Case& c : cases) {
    fake_env = c.env;
    auto flags = effective_startup_flags(c.configured, platform::testing::lookup);
    if (c.effective) {
      ASSERT_TRUE(flags) << flags.error();
      EXPECT_EQ(flags->require_databases, c.effective->first);
      EXPECT_EQ(flags->require_tls, c.effective->second);
    } else {
      ASSERT_FALSE(flags);
      EXPECT_EQ(flags.error(), c.error);
    }
  }
}

class JsonFiles : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    std::ofstream(path) << text;
    return path;
  }
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vorel-json-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(JsonFiles, CatalogsKeepTheLaterTextOfARepeatedKey) {
  write("en.json", R"( {"hello": "Hi", "bye": "Bye", "hello": "Hello"} )");
  write("de.json", "{}");
  auto catalogs = read_message_catalogs(dir_, {{"en", "en.json"}, {"de", (dir_ / "de.json").string()}});
  ASSERT_TRUE(catalogs) << catalogs.error();
  EXPECT_EQ((*catalogs)->at("en").at("hello"), "Hello");
  EXPECT_EQ((*catalogs)->at("en").size(), 2u);
  EXPECT_TRUE((*catalogs)->at("de").empty());
}

TEST_F(JsonFiles, CatalogRefusalsNameTheJoinedPath) {
  write("num.json", "{\n  \"a\": 1\n}");
  write("blank.json", "  ");
  const std::string prefix = (dir_ / "num.json").string() + ": expected an object of strings: ";
  auto number = read_message_catalogs(dir_, {{"en", "num.json"}});
  ASSERT_FALSE(number);
  EXPECT_TRUE(number.error().starts_with(prefix)) << number.error();
  auto blank = read_message_catalogs(dir_, {{"en", "blank.json"}});
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().starts_with((dir_ / "blank.json").string() + ": expected an object of strings: "))
      << blank.error();
  auto missing = read_message_catalogs(dir_, {{"en", "none.json"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (dir_ / "none.json").string() + ": No such file or directory");
}

TEST_F(JsonFiles, FilesThatCannotBeReadAsTextAreReadFailuresNamingThePath) {
  write("latin1.json", "{\"hello\": \"gr\xFC\xDF\"}");
  std::filesystem::create_directories(dir_ / "folder.json");
  struct Case {
    std::string file;
    std::string description;
  };
  const Case cases[] = {
      {"latin1.json", "stream did not contain valid UTF-8"},
      {"folder.json", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string expected = (dir_ / c.file).string() + ": " + c.description;
    auto catalog = read_message_catalogs(dir_, {{"en", c.file}});
    ASSERT_FALSE(catalog);
    EXPECT_EQ(catalog.error(), expected);
    auto seed = read_seed_file(dir_ / c.file);
    ASSERT_FALSE(seed);
    EXPECT_EQ(seed.error(), expected);
  }
}

TEST_F(JsonFiles, SeedFilesAreObjectsOfArraysOfObjects) {
  struct Case {
    std::string_view text;
    bool accepted;
  };
  const Case cases[] = {
      {"[]", false}, {"{}", true}, {R"({"Orders": {}})", false}, {R"({"Orders": [1]})", false},
      {R"({"Orders": [{"id": 1}, {"id": 2}], "A": []})", true}, {"{} x", false},
  };
  for (const Case& c : cases) {
    const auto path = write("seed.json", std::string(c.text));
    auto seed = read_seed_file(path);
    EXPECT_EQ(seed.has_value(), c.accepted) << c.text;
    if (!seed) {
      EXPECT_TRUE(seed.error().starts_with(path.string() + ": expected an object of entity set name to array of objects: "))
          << seed.error();
    }
  }
  auto seed = read_seed_file(write("seed.json", R"({"Orders": [{"id": 1}, {"id": 2}], "A": []})"));
  ASSERT_TRUE(seed);
  EXPECT_EQ(seed->at("Orders").size(), 2u);
  EXPECT_EQ(seed->begin()->first, "A");
}

TEST(Assembly, SeedRowsGoToTheFirstDatabaseThatStoresTheSet) {
  SeedPlacementView view{.service = "shop",
                         .stored_sets = {{"b", {"Orders"}}, {"a", {"Orders", "Items"}}},
                         .entity_sets = {"Orders", "Items", "Virtual"}};
  SeedRows rows;
  ASSERT_TRUE(place_seed_rows(view, {{"Orders", {platform::JsonObject{}}}, {"Items", {}}}, rows));
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ((rows.at({"a", "shop"}).at("Orders").size()), 1u);

  auto virtual_set = place_seed_rows(view, {{"Virtual", {}}}, rows);
  ASSERT_FALSE(virtual_set);
  EXPECT_EQ(virtual_set.error(), "services.shop.seed: `Virtual` is not stored in a table");
  auto foreign = place_seed_rows(view, {{"Users", {}}}, rows);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "services.shop.seed: `Users` is not an entity set of the service");
}

TEST(Assembly, ApplicationsShareTheProcessReadinessFlag) {
  App first;
  App second;
  EXPECT_EQ(first.telemetry.ops, second.telemetry.ops);
  EXPECT_EQ(first.telemetry.ops, process_readiness());
}

}  // namespace
}  // namespace vorel::server
