#include "service_build/service_rules.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace vorel::server::service_build {
namespace {

namespace fs = std::filesystem;

class ServiceRules : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("vorel-rules-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }
  void write(const std::string& name, std::string_view text) {
    std::ofstream(directory_ / name, std::ios::binary) << text;
  }
  fs::path directory_;
};

TEST_F(ServiceRules, NoSettingGivesNoRules) {
  auto rules = load_service_rules(directory_, std::nullopt);
  ASSERT_TRUE(rules.has_value());
  EXPECT_TRUE(rules->empty());
}

TEST_F(ServiceRules, RelativePathIsFoundNextToTheConfiguration) {
  write("rules.yaml",
        "rules:\n"
        "  - {id: r1, entity: Orders, host: Entity, kind: Constraint, condition: \"Total gt 0\", message: first}\n"
        "  - {id: r1, entity: Orders, host: Entity, kind: Constraint, condition: \"Total gt 0\", message: second}\n");
  auto rules = load_service_rules(directory_, std::string("rules.yaml"));
  ASSERT_TRUE(rules.has_value()) << rules.error().message;
  ASSERT_EQ(rules->size(), 2U);
  EXPECT_EQ((*rules)[0].message, "first");
  EXPECT_EQ((*rules)[1].message, "second");

  auto absolute = load_service_rules("/nowhere", (directory_ / "rules.yaml").string());
  ASSERT_TRUE(absolute.has_value()) << absolute.error().message;
  EXPECT_EQ(absolute->size(), 2U);
}

TEST_F(ServiceRules, FailuresCarryTheSettingAndThePath) {
  write("empty.yaml", "");
  write("two.yaml", "rules: []\n---\nrules: []\n");
  struct Bad {
    std::string file;
    std::string expected_after_path;
  };
  const Bad bad[] = {
      {"empty.yaml", "EOF while parsing a value"},
      {"two.yaml", "deserializing from YAML containing more than one document is not supported"},
      {"missing.yaml", "No such file or directory (os error 2)"},
  };
  for (const Bad& entry : bad) {
    auto rules = load_service_rules(directory_, entry.file);
    ASSERT_FALSE(rules.has_value()) << entry.file;
    EXPECT_EQ(config::qualify_service_setting("shop", rules.error()),
              "services.shop.rules: " + (directory_ / entry.file).string() + ": " + entry.expected_after_path);
  }
}

}  // namespace
}  // namespace vorel::server::service_build
