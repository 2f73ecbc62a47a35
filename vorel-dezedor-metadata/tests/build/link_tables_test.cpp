#include "build/link_tables.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/model_build_hooks.hpp>

#include "build/definition_stages.hpp"
#include "build/field_type_table.hpp"
#include "build/model_fixtures.hpp"

namespace vorel::metadata {
namespace {

struct Staged {
  ServiceSettings settings;
  BuildContext context{settings};
  std::vector<Link> links;
};

constexpr std::string_view targets = R"(
  {"ID": "Post", "fields": [{"name": "id", "type": "integer", "primaryKey": true}, {"name": "id.x", "type": "integer"}]},
  {"ID": "Tag", "fields": [{"name": "id", "type": "integer", "primaryKey": true}]},
  {"ID": "Pair", "fields": [{"name": "a", "type": "integer", "primaryKey": true},
                            {"name": "b", "type": "integer", "primaryKey": true}]},
  {"ID": "Named", "fields": [{"name": "code", "type": "text", "primaryKey": true}]})";

void run(Staged& staged, std::string_view link_table) {
  const auto list = testing::definitions(fmt::format("[{},{}]", targets, link_table));
  DefinitionIntake intake = intake_definitions(list, ModelBuildHooks{});
  staged.context.merged_definitions = std::move(intake.merged);
  staged.context.published_definitions = std::move(intake.published);
  fill_field_type_table(staged.context);
  staged.links = check_link_tables(staged.context, declared_link_tables(staged.context));
}

struct BadLink {
  std::string_view definition;
  std::string_view message;
};

const BadLink bad_links[] = {
    {R"({"ID": "L", "linkTable": true, "fields": [{"name": "a", "foreignKey": "Post.id", "primaryKey": true},
        {"name": "b", "foreignKey": "Tag.id", "primaryKey": true}, {"name": "c", "foreignKey": "Tag.id"}]})",
     "a linkTable has exactly two foreign key fields; `L` has 3"},
    {R"({"ID": "L", "linkTable": "TRUE"})", "a linkTable has exactly two foreign key fields; `L` has 0"},
    {R"({"ID": "L", "linkTable": true, "fields": [{"foreignKey": "Post.id", "primaryKey": true},
        {"name": "b", "foreignKey": "Tag.id", "primaryKey": true}]})",
     "a foreign key field has no name"},
    {R"({"ID": "L", "linkTable": true, "fields": [{"name": "a", "foreignKey": "Post.id", "primaryKey": "yes"},
        {"name": "b", "foreignKey": "Tag.id", "primaryKey": true}]})",
     "`L.a` must be a primaryKey: the pair of foreign keys is the identity of a link"},
    {R"({"ID": "L", "linkTable": true, "fields": [{"name": "a", "foreignKey": 5, "primaryKey": true},
        {"name": "b", "foreignKey": "Tag.id", "primaryKey": true}]})",
     "`L.a`: foreignKey `` is not `DataSource.field`"},
    {R"({"ID": "L", "linkTable": true, "fields": [{"name": "a", "foreignKey": "Ghost.id", "primaryKey": true},
        {"name": "b", "foreignKey": "Tag.id", "primaryKey": true}]})",
     "`L.a` references `Ghost`, which the service does not have"},
    {R"({"ID": "L", "linkTable": true, "fields": [{"name": "a", "foreignKey": "Pair.a", "primaryKey": true},
        {"name": "b", "foreignKey": "Tag.id", "primaryKey": true}]})",
     "`L.a` must reference the one-field key of `Pair`"},
    {R"({"ID": "L", "linkTable": true, "fields": [{"name": "a", "type": "integer", "foreignKey": "Post.id", "primaryKey": true},
        {"name": "b", "type": "integer", "foreignKey": "Named.code", "primaryKey": true}]})",
     "`L.b` and `Named.code` have different types"},
    {R"({"ID": "L", "linkTable": true, "fields": [{"name": "a", "type": "integer", "foreignKey": "Post.id", "primaryKey": true,
        "linkName": "2nd"}, {"name": "b", "type": "integer", "foreignKey": "Tag.id", "primaryKey": true}]})",
     "linkName `2nd` of `L.a` is not a simple identifier"},
    {R"({"ID": "L", "linkTable": true, "fields": [{"name": "a", "type": "integer", "foreignKey": "Post.id", "primaryKey": true},
        {"name": "b", "type": "integer", "foreignKey": "Tag.id", "primaryKey": true}, {"name": "c", "primaryKey": true}]})",
     "the primaryKey of `L` is exactly its two foreign keys"},
};

TEST(CheckLinkTables, ReportsTheFirstFailedCheckOnceAndMakesNoLink) {
  for (const auto& [link_table, message] : bad_links) {
    SCOPED_TRACE(link_table);
    Staged staged;
    run(staged, link_table);
    EXPECT_TRUE(staged.links.empty());
    ASSERT_EQ(staged.context.diagnostics.size(), 1u);
    EXPECT_EQ(staged.context.diagnostics[0],
              (ModelDiagnostic{.data_source = "L", .message = std::string(message), .kind = ModelDiagnosticKind::link_table}));
  }
}

TEST(CheckLinkTables, AValidLinkRecordsBothEndsAndStripsTheirNavigationMembers) {
  Staged staged;
  run(staged, R"({"ID": "PostTag", "linkTable": true, "fields": [
    {"name": "postId", "type": "integer", "foreignKey": "Post.id", "primaryKey": true, "inverseName": "x",
     "owned": true, "linkName": ""},
    {"name": "tagId", "type": "integer", "foreignKey": "Tag.id", "primaryKey": true, "linkName": "labels",
     "cascadeDelete": true},
    {"name": "note", "foreignKey_hint": 1, "owned": true}]})");
  EXPECT_TRUE(staged.context.diagnostics.empty());
  ASSERT_EQ(staged.links.size(), 1u);
  const Link& link = staged.links[0];
  EXPECT_EQ(link.name, "PostTag");
  EXPECT_EQ(link.ends[0].target, "Post");
  EXPECT_EQ(link.ends[0].link_name, std::nullopt);
  EXPECT_EQ(link.ends[1].field, "tagId");
  EXPECT_EQ(link.ends[1].link_name, "labels");
  EXPECT_EQ(platform::to_json_text(*staged.context.published_definitions.at("PostTag").find("fields")),
            R"([{"name":"postId","primaryKey":true,"type":"integer"},{"name":"tagId","primaryKey":true,"type":"integer"},)"
            R"({"foreignKey_hint":1,"name":"note","owned":true}])");
}

TEST(CheckLinkTables, AForeignKeyWithDotsInTheFieldNamesAFieldOfTheFirstPart) {
  Staged staged;
  run(staged, R"({"ID": "L", "linkTable": true, "fields": [
    {"name": "a", "type": "integer", "foreignKey": "Post.id.x", "primaryKey": true},
    {"name": "b", "type": "integer", "foreignKey": "Tag.id", "primaryKey": true}]})");
  ASSERT_EQ(staged.context.diagnostics.size(), 1u);
  EXPECT_EQ(staged.context.diagnostics[0].message, "`L.a` must reference the one-field key of `Post`");
}

}  // namespace
}  // namespace vorel::metadata
