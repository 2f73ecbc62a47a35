// End-to-end: what the built services store decides which databases start and which seed rows
// they take.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "process_harness.hpp"

namespace vorel::server::testing {
namespace {

std::string write_beside(const std::string& config_path, const std::string& relative, const std::string& text) {
  const auto path = std::filesystem::path(config_path).parent_path() / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
  return path.string();
}

constexpr const char* orders_definition =
    "id: Orders\nfields:\n  - {name: id, type: int, primaryKey: true}\n  - {name: title, type: text}\n";

TEST(StoredServicesProcess, ASeedRowOfTheWrongWidthOrTypeStopsTheStartNamingFileRowAndColumn) {
  struct Case {
    std::string seed;
    std::string message;  // after "services.demo.seed: <file>: "
  };
  const Case cases[] = {
      {R"({"Orders": [{"id": 1, "title": "a"}, {"id": "x"}]})", "Orders[1].id: expected a value of type Edm.Int32"},
      {R"({"Orders": [{"id": 1, "title": "a", "colour": "red"}]})", "Orders[0]: `colour` is not a property of `Orders`"},
      {R"({"Orders": [{"id": 1, "title": 7}]})", "Orders[0].title: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    const std::string config = write_temp_file("config.yaml", demo_config_text("127.0.0.1:0", {}, "    seed: seed.json\n"));
    write_beside(config, "datasources/orders.ds.yaml", orders_definition);
    const std::string seed = write_beside(config, "seed.json", c.seed);
    ServerProcess server({"-c", config});
    EXPECT_EQ(server.wait_for_exit(), 1);
    EXPECT_NE(server.stderr_text().find("services.demo.seed: " + seed + ": " + c.message), std::string::npos)
        << server.stderr_text();
  }
}

TEST(StoredServicesProcess, SeedRowsThatFitTheTablesLetTheServiceStart) {
  const std::string config = write_temp_file("config.yaml", demo_config_text("127.0.0.1:0", {}, "    seed: seed.json\n"));
  write_beside(config, "datasources/orders.ds.yaml", orders_definition);
  write_beside(config, "seed.json", R"({"Orders": [{"id": 1, "title": "a"}, {"id": 2, "title": null}]})");
  ServerProcess server({"-c", config});
  ASSERT_TRUE(server.wait_for_listening().has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("server built"));
  EXPECT_NE(server.stderr_text().find(R"("message":"service loaded","service":"demo")"), std::string::npos)
      << server.stderr_text();
}

TEST(StoredServicesProcess, ConcatenationJoinsValuesWithTheTextsTheDefinitionDeclares) {
  struct Case {
    const char* field_extra;  // added to the `title` field
    std::string expected;
  };
  const Case cases[] = {
      {"", R"("Titles":"a, b")"},
      {", joinString: ' | '", R"("Titles":"a | b")"},
      {", joinString: '; ', joinPrefix: '[', joinSuffix: ']'", R"("Titles":"[a]; [b]")"},
  };
  for (const auto& [field_extra, expected] : cases) {
    SCOPED_TRACE(field_extra);
    const std::string config = write_temp_file(
        "config.yaml",
        demo_config_text("127.0.0.1:0", {}, "    seed: seed.json\n    security: {default: open}\n"));
    write_beside(config, "datasources/orders.ds.yaml",
                 std::string("id: Orders\nfields:\n  - {name: id, type: int, primaryKey: true}\n"
                             "  - {name: title, type: text") +
                     field_extra + "}\n");
    write_beside(config, "seed.json", R"({"Orders": [{"id": 1, "title": "b"}, {"id": 2, "title": "a"}]})");
    ServerProcess server({"-c", config});
    const auto address = server.wait_for_listening();
    ASSERT_TRUE(address.has_value()) << server.stderr_text();
    ASSERT_TRUE(server.wait_for_stderr("server built"));
    const auto reply =
        http_request(*address, "GET", "/demo/Orders?$apply=aggregate(title%20with%20VorelData.concat%20as%20Titles)");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200) << reply->body;
    EXPECT_NE(reply->body.find(expected), std::string::npos) << reply->body;
  }
}

TEST(StoredServicesProcess, ADatabaseNoServiceStoresAnythingOnStopsTheStart) {
  const std::string config = write_temp_file(
      "config.yaml",
      demo_config_text("127.0.0.1:0", "  spare:\n    kind: memory\n", "    database: main\n"));
  write_beside(config, "datasources/orders.ds.yaml", orders_definition);
  ServerProcess server({"-c", config});
  EXPECT_EQ(server.wait_for_exit(), 1);
  EXPECT_NE(server.stderr_text().find("databases.spare: no DataSource is stored on it; remove it, or name it in a "
                                      "service's or a DataSource's `database`"),
            std::string::npos)
      << server.stderr_text();
}

}  // namespace
}  // namespace vorel::server::testing
