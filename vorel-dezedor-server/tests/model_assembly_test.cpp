#include "service_build/model_assembly.hpp"

#include <gtest/gtest.h>

#include <vorel/metadata/standard_hooks.hpp>

namespace vorel::server::service_build {
namespace {

metadata::RuleCompileError compile_error(std::string id, std::string kind, std::string entity, std::string message) {
  return {.message = std::move(message), .entity = ir::SharedText(entity), .rule_id = ir::SharedText(id), .kind = std::move(kind)};
}

TEST(RuleCompileErrorsText, CountsTheErrorsThenListsEachOnItsOwnIndentedLine) {
  const std::vector<metadata::RuleCompileError> errors = {
      compile_error("a", "Constraint", "Orders", "unknown field `x`"),
      compile_error("b", "VisibleWhen", "Lines", "expected a boolean"),
      compile_error("c", "RequiresWhen", "Orders", "no such role"),
  };
  EXPECT_EQ(rule_compile_errors_text(errors),
            "3 rule(s) do not compile\n"
            "  rule `a` (Constraint) of `Orders`: unknown field `x`\n"
            "  rule `b` (VisibleWhen) of `Lines`: expected a boolean\n"
            "  rule `c` (RequiresWhen) of `Orders`: no such role");
}

metadata::CsdlSchema schema(std::vector<std::string> entity_types, std::vector<std::string> complex_types,
                            std::vector<std::string> type_definitions) {
  metadata::CsdlSchema schema;
  for (auto& name : entity_types) schema.entity_types.push_back({.name = std::move(name)});
  for (auto& name : complex_types) schema.complex_types.push_back({.name = std::move(name)});
  for (auto& name : type_definitions) schema.type_definitions.push_back({.name = std::move(name)});
  return schema;
}

TEST(RepeatedTypeName, FindsTheFirstNameAnEarlierTypeAlreadyBears) {
  struct Case {
    metadata::CsdlSchema schema;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {schema({"Order", "Line"}, {"OrderRow"}, {"Code"}), std::nullopt},
      {schema({"Order"}, {"Order"}, {}), "Order"},
      {schema({}, {}, {"Code", "Other", "Code"}), "Code"},
      {schema({"A"}, {"B"}, {"B", "A"}), "B"},
      {schema({"Order"}, {"order"}, {}), std::nullopt},  // compared byte for byte
  };
  for (const auto& [schema, expected] : cases) {
    EXPECT_EQ(repeated_type_name(schema), expected);
  }
}

platform::Json definition(std::string_view text) {
  auto parsed = platform::parse_json(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? std::move(*parsed) : platform::Json();
}

TEST(AssembleServiceModel, BuildsTheModelOfTheDefinitions) {
  const std::vector<platform::Json> definitions = {
      definition(R"({"ID": "Orders", "fields": [{"name": "id", "type": "int", "primaryKey": true}]})")};
  metadata::ServiceSettings settings;
  settings.namespace_name = "Shop";
  auto model = assemble_service_model(definitions, settings, metadata::standard_model_build_hooks({.namespace_name = "Shop"}));
  ASSERT_TRUE(model.has_value()) << model.error();
  ASSERT_EQ(model->catalog.sets().size(), 1u);
  EXPECT_EQ(model->catalog.sets()[0].name.view(), "Orders");
}

TEST(AssembleServiceModel, RefusesRulesThatDoNotCompileWithEveryRuleOnItsOwnLine) {
  const std::vector<platform::Json> definitions = {
      definition(R"({"ID": "Orders", "fields": [{"name": "id", "type": "int", "primaryKey": true}]})")};
  metadata::ServiceSettings settings;
  settings.namespace_name = "Shop";
  settings.rule_entries = {{.id = "positive", .entity = "Orders", .kind = "Constraint"},
                           {.id = "hidden", .entity = "Orders", .kind = "VisibleWhen"}};
  auto model = assemble_service_model(definitions, settings, metadata::standard_model_build_hooks({.namespace_name = "Shop"}));
  ASSERT_FALSE(model.has_value());
  EXPECT_TRUE(model.error().starts_with("server rules do not compile: 2 rule(s) do not compile\n  rule `positive` "
                                        "(Constraint) of `Orders`: "))
      << model.error();
  EXPECT_NE(model.error().find("\n  rule `hidden` (VisibleWhen) of `Orders`: "), std::string::npos) << model.error();
}

}  // namespace
}  // namespace vorel::server::service_build
