#include <vorel/config/definition_discovery.hpp>

#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vorel::config {
namespace {

namespace fs = std::filesystem;

class DefinitionDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("discovery_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void touch(const fs::path& name) { std::ofstream(dir_ / name) << "x"; }
  std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> result;
    for (const auto& path : paths) {
      EXPECT_EQ(path.parent_path(), dir_);
      result.push_back(path.filename().string());
    }
    return result;
  }
  fs::path dir_;
};

TEST_F(DefinitionDiscovery, KeepsTheThreeSuffixesInPathOrder) {
  for (const char* name : {"c.ds.xml", "b.ds.yaml", "a.ds.yaml", "orders.ds.yml", "orders.yaml", "orders.DS.YAML",
                           "orders.ds.json", ".ds.xml", "ds.yaml", "notes.txt"}) {
    touch(name);
  }
  fs::create_directory(dir_ / "nested.ds.yaml");
  touch("nested.ds.yaml/inner.ds.yaml");
  fs::create_symlink(dir_ / "a.ds.yaml", dir_ / "link.ds.yaml");
  fs::create_symlink(dir_ / "gone", dir_ / "dangling.ds.yaml");
  fs::create_directory_symlink(dir_ / "nested.ds.yaml", dir_ / "dirlink.ds.xml");

  auto files = discover_definition_files(dir_);
  ASSERT_TRUE(files.has_value()) << files.error();
  EXPECT_EQ(names(*files), (std::vector<std::string>{".ds.xml", "a.ds.yaml", "b.ds.yaml", "c.ds.xml", "link.ds.yaml",
                                                     "orders.ds.yml"}));
}

TEST_F(DefinitionDiscovery, RefusesADirectoryWithoutDefinitionFiles) {
  touch("orders.yaml");
  fs::create_directory(dir_ / "sub.ds.yaml");
  auto files = discover_definition_files(dir_);
  ASSERT_FALSE(files.has_value());
  EXPECT_EQ(files.error(), dir_.string() + ": no .ds.xml or .ds.yaml files");

  auto missing = discover_definition_files(dir_ / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (dir_ / "missing").string() + ": No such file or directory");
}

TEST(DefinitionFileName, MatchesTheSuffixesExactly) {
  EXPECT_TRUE(is_definition_file_name("x.ds.yml"));
  EXPECT_TRUE(is_definition_file_name(".ds.yaml"));
  EXPECT_FALSE(is_definition_file_name("x.ds.YML"));
  EXPECT_FALSE(is_definition_file_name("x.ds.yaml.bak"));
}

}  // namespace
}  // namespace vorel::config
