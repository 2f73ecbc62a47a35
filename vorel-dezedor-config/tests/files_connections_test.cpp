#include <vorel/config/files_connections.hpp>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include <vorel/config/config.hpp>
#include <vorel/platform/log_capture.hpp>
#include <vorel/platform/testing/scratch_dir.hpp>

namespace vorel::config {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> lookup(std::string_view name) {
  if (name == "FILES_ROOT") return std::string("data");
  return std::nullopt;
}

class FilesConnectionsTest : public ::testing::Test {
 protected:
  FilesConnectionsTest() : dir_("files_connections_test") {
    fs::create_directories(dir_.path() / "data" / "sub");
    dir_.write("plain.txt", "not a directory");
    dir_.write("root.txt", "  " + (dir_.path() / "data").string() + "\n");
  }

  std::map<std::string, FilesConnection> files_from(const std::string& yaml) const {
    auto config = parse_config("services: {demo: {datasources: []}}\n"
                               "databases: {pg: {kind: postgres, url_env: PG}}\n"
                               "files:\n" + yaml,
                               (dir_.path() / "c.yaml").string());
    EXPECT_TRUE(config.has_value()) << config.error();
    return config ? config->files : std::map<std::string, FilesConnection>{};
  }

  std::string d(const std::string& relative) const { return (dir_.path() / relative).string(); }

  platform::testing::ScratchDir dir_;
};

TEST_F(FilesConnectionsTest, RefusesWithTheMessageOfTheFirstFailingCheck) {
  struct Case {
    std::string files;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"  a:\n", "files.a: give exactly one of `root`, `root_env` and `root_file`"},
      {"  a: {root: data, root_file: root.txt}\n", "files.a: give exactly one of `root`, `root_env` and `root_file`"},
      {"  a: {root: ~}\n", "files.a: give exactly one of `root`, `root_env` and `root_file`"},
      {"  a: {root: data, mode: READ}\n", "files.a.mode: `READ` is not a mode (read, read_write)"},
      {"  a: {root: data, settle_ms: 0}\n", "files.a: `poll_ms`, `settle_ms` and `reconcile_ms` must be at least 1"},
      {"  a: {root: data, poll_ms: 0}\n", "files.a: `poll_ms`, `settle_ms` and `reconcile_ms` must be at least 1"},
      {"  a: {root: data, max_file_bytes: 0}\n", "files.a.max_file_bytes: must be at least 1"},
      {"  a: {root: data, max_list_entries: 0}\n", "files.a.max_list_entries: must be at least 1"},
      {"  a: {root_env: UNSET_ROOT}\n", "files.a.root_env: the environment variable `UNSET_ROOT` is not set"},
      {"  a: {root_file: gone.txt}\n", "files.a.root_file: " + d("gone.txt") + ": No such file or directory"},
      {"  a: {root_file: /dev/zero}\n", "files.a.root_file: /dev/zero: longer than 65536 bytes"},
      {"  a: {root: nowhere}\n", "files.a.root: " + d("nowhere") + ": No such file or directory"},
      {"  a: {root: plain.txt}\n", "files.a.root: " + d("plain.txt") + " is not a directory"},
      // Connections go in name order, and every key check runs before any root is resolved.
      {"  b: {root: data, mode: write}\n  a: {root: data}\n", "files.b.mode: `write` is not a mode (read, read_write)"},
      {"  a: {root: nowhere}\n  b: {}\n", "files.b: give exactly one of `root`, `root_env` and `root_file`"},
  };
  for (const auto& c : cases) {
    auto built = build_files_connections(files_from(c.files), dir_.path(), lookup);
    ASSERT_FALSE(built.has_value()) << c.files;
    EXPECT_EQ(built.error(), c.message) << c.files;
  }
}

TEST_F(FilesConnectionsTest, ResolvesRootsModesPatternsAndDefaults) {
  fs::create_symlink(dir_.path() / "data", dir_.path() / "linked");
  auto built = build_files_connections(
      files_from("  direct: {root: data, mode: read_write, include: ['*.csv', '**/x/?.txt', '/a//'],"
                 " max_file_bytes: 0x100000, follow_symlinks: true}\n"
                 "  plain: {root: data, mode: read, max_list_entries: 5}\n"
                 "  from_file: {root_file: root.txt}\n"
                 "  link: {root: linked/sub}\n"),
      dir_.path(), lookup);
  ASSERT_TRUE(built.has_value()) << built.error();
  const fs::path data = fs::canonical(dir_.path() / "data");
  ASSERT_EQ(built->size(), 4u);

  const auto& direct = built->at("direct");
  EXPECT_EQ(direct.name, "direct");
  EXPECT_EQ(direct.root, data);
  EXPECT_EQ(direct.mode, FilesMode::read_write);
  EXPECT_EQ(direct.include, (std::vector<std::vector<std::string>>{
                                {"*.csv"}, {"**", "x", "?.txt"}, {"", "a", "", ""}}));
  EXPECT_EQ(direct.max_file_bytes, 1048576u);
  EXPECT_EQ(direct.max_list_entries, 10000u);
  EXPECT_TRUE(direct.follow_symlinks);

  const auto& plain = built->at("plain");
  EXPECT_EQ(plain.mode, FilesMode::read);
  EXPECT_EQ(plain.max_list_entries, 5u);
  EXPECT_EQ(plain.max_file_bytes, 10485760u);
  EXPECT_FALSE(plain.follow_symlinks);
  EXPECT_TRUE(plain.include.empty());

  EXPECT_EQ(built->at("from_file").root, data);
  EXPECT_EQ(built->at("link").root, data / "sub");
}

TEST_F(FilesConnectionsTest, EnvironmentRootIsNotJoinedOntoTheConfigurationDirectory) {
  // FILES_ROOT holds the relative text "data": it resolves against the working directory.
  const fs::path previous = fs::current_path();
  fs::current_path(dir_.path() / "data");
  fs::create_directories(dir_.path() / "data" / "data");
  auto built = build_files_connections(files_from("  env: {root_env: FILES_ROOT}\n"), dir_.path(), lookup);
  fs::current_path(previous);
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(built->at("env").root, fs::canonical(dir_.path() / "data" / "data"));
}

TEST_F(FilesConnectionsTest, LogsEachConnectionInNameOrderWithItsRootAsConfigured) {
  fs::create_symlink(dir_.path() / "data", dir_.path() / "linked");
  const platform::LogCapture capture("vorel_dezedor_server::files=info");
  auto built = build_files_connections(files_from("  z: {root: linked, mode: read_write}\n  a: {root: data}\n"),
                                       dir_.path(), lookup);
  ASSERT_TRUE(built.has_value()) << built.error();
  const auto events = capture.events_with_message("files connection");
  const std::vector<std::vector<platform::LogField>> expected = {
      {{"connection", std::string("a")}, {"root", d("data")}, {"mode", std::string("Read")}},
      {{"connection", std::string("z")}, {"root", d("linked")}, {"mode", std::string("ReadWrite")}},
  };
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].fields, expected[i]) << i;
}

TEST_F(FilesConnectionsTest, NoConnectionsGiveAnEmptyRegistry) {
  auto built = build_files_connections({}, dir_.path(), lookup);
  ASSERT_TRUE(built.has_value());
  EXPECT_TRUE(built->empty());
}

}  // namespace
}  // namespace vorel::config
