#include <vorel/metadata/union_source.hpp>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include "json_text.hpp"

namespace vorel::metadata {
namespace {

using testing::parse_sorted;

using platform::Json;

// Three SQL members: A and B share id, amount and note; C is a union; D is not SQL.
DefinitionSet fixture() {
  DefinitionSet set;
  set.emplace("A", parse_sorted(R"({"serverType": "sql", "fields": [
      {"name": "id", "type": "int", "title": "Id of A"},
      {"name": "amount", "type": "decimal"},
      {"name": "note"},
      {"name": "only_a", "type": "text"},
      {"name": "code", "type": "int"},
      {"name": "calc", "formula": "1"},
      {"name": "secret", "canView": false},
      {"name": "tags", "multiple": "TRUE"}]})"));
  set.emplace("B", parse_sorted(R"({"serverType": "sql", "fields": [
      {"name": "id", "type": "integer"},
      {"name": "total", "type": "decimal"},
      {"name": "note", "type": "text"},
      {"name": "code", "type": "text"},
      {"name": "calc", "type": "text"}]})"));
  set.emplace("E", parse_sorted(R"({"serverType": "sql", "fields": [
      {"name": "id", "type": "int"},
      {"name": "code", "type": "int"}]})"));
  set.emplace("C", parse_sorted(R"({"serverType": "union", "unionOf": "A"})"));
  set.emplace("D", parse_sorted(R"({"serverType": "SQL"})"));
  set.emplace("N", parse_sorted(R"({"fields": []})"));
  return set;
}

std::vector<std::string> field_list(const ResolvedUnion& resolved) {
  std::vector<std::string> names;
  for (const Json& field : resolved.fields) names.push_back(*field.find("name")->if_string());
  return names;
}

std::string columns_of(const catalog::UnionMember& member) {
  std::string text;
  for (const auto& column : member.columns) {
    if (!text.empty()) text += ',';
    text += std::string(column.property.view()) + "=" + (column.member_column ? std::string(column.member_column->view()) : "-");
  }
  return text;
}

TEST(ResolveUnion, RefusesWhatCannotBeAUnion) {
  struct Case {
    std::string_view definition;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"serverType": "union"})", "a union with no unionOf"},
      {R"({"unionOf": [ "A" ]})", "a union with no unionOf"},
      {R"({"unionOf": " , "})", "a union with no unionOf"},
      {R"({"unionOf": "X, C"})", "the member DataSource 'X' is not defined"},
      {R"({"unionOf": "C, X"})", "the member 'C' is itself a union, which is not supported"},
      {R"({"unionOf": "A, D"})", "the member 'D' is not a SQL DataSource"},
      {R"({"unionOf": "N"})", "the member 'N' is not a SQL DataSource"},
  };
  const DefinitionSet set = fixture();
  for (const auto& [definition, message] : cases) {
    SCOPED_TRACE(definition);
    const auto resolved = resolve_union(parse_sorted(definition), set);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().message, message);
  }
}

TEST(ResolveUnion, DerivesFieldsByStrategy) {
  struct Case {
    std::string_view definition;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      // id and note come from two members; code is offered as int and as text and disappears for
      // good, though E offers it as int again.
      {R"({"unionOf": "A, B, E"})", {"id", "note"}},
      {R"({"unionOf": "A, B, E", "defaultUnionFieldsStrategy": "intersect"})", {"id"}},
      {R"({"unionOf": "A, B, E", "defaultUnionFieldsStrategy": "all"})", {"id", "amount", "note", "only_a", "total", "calc"}},
      {R"({"unionOf": "A"})", {}},
      {R"({"unionOf": "A", "defaultUnionFieldsStrategy": "intersect"})", {"id", "amount", "note", "only_a", "code"}},
      // Repeated and empty member names count once; A's calc is a formula, so only B offers it.
      {R"({"unionOf": "A, B, A, ,"})", {"id", "note"}},
  };
  const DefinitionSet set = fixture();
  for (const auto& [definition, fields] : cases) {
    SCOPED_TRACE(definition);
    const auto resolved = resolve_union(parse_sorted(definition), set);
    ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
    EXPECT_EQ(field_list(*resolved), fields);
    for (const Json& field : resolved->fields) EXPECT_EQ(*field.find("canSave"), Json(false));
  }
}

TEST(ResolveUnion, TheFirstMemberDecidesADerivedFieldsAttributes) {
  const auto resolved = resolve_union(parse_sorted(R"({"unionOf": "A, B"})"), fixture());
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->fields.front(), parse_sorted(R"({"canSave": false, "name": "id", "title": "Id of A", "type": "int"})"));
  ASSERT_EQ(resolved->members.size(), 2u);
  EXPECT_EQ(resolved->members[0].set, std::string_view("A"));
  EXPECT_EQ(resolved->members[0].slot, catalog::unassigned_slot);
  EXPECT_EQ(columns_of(resolved->members[0]), "id=id,note=note");
  EXPECT_EQ(columns_of(resolved->members[1]), "id=id,note=note");
}

TEST(ResolveUnion, AMemberWithoutAPlainColumnOfThatNameSuppliesNothing) {
  const auto resolved = resolve_union(parse_sorted(R"({"unionOf": "A, B", "defaultUnionFieldsStrategy": "all"})"), fixture());
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(columns_of(resolved->members[0]), "id=id,amount=amount,note=note,only_a=only_a,total=-,calc=-");
  EXPECT_EQ(columns_of(resolved->members[1]), "id=id,amount=-,note=note,only_a=-,total=total,calc=calc");
}

TEST(ResolveUnion, ExplicitFieldsMapMembersByReference) {
  const auto resolved = resolve_union(parse_sorted(R"({"unionOf": "A, B", "fields": [
      {"name": "money", "unionOf": "A.amount, B.total", "canSave": true},
      {"name": "typed", "type": "text", "unionOf": "A.amount"},
      {"name": "stray", "unionOf": "Z.amount"},
      {"name": "nodot", "unionOf": "A"},
      {"name": "plain"}]})"),
                                      fixture());
  ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
  EXPECT_EQ(field_list(*resolved), (std::vector<std::string>{"money", "id", "note"}));
  EXPECT_EQ(resolved->fields.front(), parse_sorted(R"({"canSave": false, "name": "money", "type": "decimal"})"));
  EXPECT_EQ(columns_of(resolved->members[0]), "money=amount,id=id,note=note");
  EXPECT_EQ(columns_of(resolved->members[1]), "money=total,id=id,note=note");
}

TEST(ResolveUnion, AnExplicitFieldWhoseReferencesDisagreeIsDropped) {
  DefinitionSet set = fixture();
  set.insert_or_assign("B", parse_sorted(R"({"serverType": "sql", "fields": [{"name": "total", "type": "text"}]})"));
  const auto resolved = resolve_union(parse_sorted(R"({"unionOf": "A, B", "fields": [{"name": "money", "unionOf": "A.amount, B.total"}]})"), set);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_TRUE(field_list(*resolved).empty());
}

TEST(IsPlainColumnField, RefusesDerivedListedIgnoredAndHiddenFields) {
  struct Case {
    std::string_view field;
    bool expected;
  };
  const Case cases[] = {
      {"{}", true},
      {R"({"includeFrom": null})", true},
      {R"({"includeFrom": ""})", false},
      {R"({"formula": false})", false},
      {R"({"multiple": "TRUE"})", false},
      {R"({"customSQL": true})", false},
      {R"({"ignore": "yes"})", true},
      {R"({"canView": false})", false},
      {R"({"canView": "false"})", true},
  };
  for (const auto& [field, expected] : cases) {
    SCOPED_TRACE(field);
    EXPECT_EQ(is_plain_column_field(parse_sorted(field)), expected);
  }
}

}  // namespace
}  // namespace vorel::metadata
