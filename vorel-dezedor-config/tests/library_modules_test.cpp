#include <vorel/config/library_modules.hpp>

#include <gtest/gtest.h>

#include <vorel/platform/testing/scratch_dir.hpp>

namespace vorel::config {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_of(const std::vector<LibraryModule>& modules) {
  std::vector<std::string> names;
  for (const auto& module : modules) names.push_back(module.name);
  return names;
}

TEST(LibraryModulesTest, TakesRegularMjsFilesOfTheDirectoryAndNamedModulesOverThem) {
  platform::testing::ScratchDir dir("library_modules_test");
  const fs::path libs = dir.path() / "libs";
  dir.write("libs/tools.mjs", "export const t = 1;");
  dir.write("libs/tools.js", "");
  dir.write("libs/README.md", "");
  dir.write("libs/a.b.mjs", "");
  dir.write("libs/.mjs", "");
  dir.write("libs/upper.MJS", "");
  dir.write("libs/text.mjs.bak", "");
  fs::create_directories(libs / "lib.mjs");
  fs::create_symlink(libs / "tools.mjs", libs / "linked.mjs");
  fs::create_symlink(libs / "gone.mjs", libs / "dangling.mjs");
  fs::create_symlink(libs / "lib.mjs", libs / "dirlink.mjs");

  const auto only_dir = collect_library_modules({.dir = "libs", .modules = {}}, dir.path());
  ASSERT_TRUE(only_dir.has_value()) << only_dir.error();
  EXPECT_EQ(names_of(*only_dir), (std::vector<std::string>{"a.b", "linked", "tools"}));
  EXPECT_EQ(only_dir->back().path, libs / "tools.mjs");

  const auto combined = collect_library_modules(
      {.dir = "libs", .modules = {{"tools", "own/tools.mjs"}, {"@scope/z", "/abs/z.mjs"}}}, dir.path());
  ASSERT_TRUE(combined.has_value()) << combined.error();
  EXPECT_EQ(*combined, (std::vector<LibraryModule>{{"@scope/z", "/abs/z.mjs"},
                                                   {"a.b", libs / "a.b.mjs"},
                                                   {"linked", libs / "linked.mjs"},
                                                   {"tools", dir.path() / "own/tools.mjs"}}));
}

TEST(LibraryModulesTest, NothingDeclaredGivesNoLibraries) {
  const auto none = collect_library_modules({}, "/nowhere");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(LibraryModulesTest, AnUnlistableDirectoryNamesTheJoinedPath) {
  platform::testing::ScratchDir dir("library_modules_test");
  dir.write("file.mjs", "");
  struct Case {
    std::string dir;
    std::string reason;
  };
  for (const auto& c : {Case{"missing", "No such file or directory"}, Case{"file.mjs", "Not a directory"}}) {
    const auto failed = collect_library_modules({.dir = c.dir, .modules = {}}, dir.path());
    ASSERT_FALSE(failed.has_value()) << c.dir;
    EXPECT_EQ(failed.error(), "libraries.dir: " + (dir.path() / c.dir).string() + ": " + c.reason);
  }
}

}  // namespace
}  // namespace vorel::config
