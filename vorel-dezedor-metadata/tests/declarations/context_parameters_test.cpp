#include <vorel/metadata/context_parameters.hpp>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <vorel/metadata/binding_criteria.hpp>
#include <vorel/odata_query/parse.hpp>
#include <vorel/odata_query/print.hpp>

namespace vorel::metadata {
namespace {

using catalog::EdmKind;
using catalog::EdmType;
using platform::Json;

const std::vector<std::string> context_names = {"tenant"};
const std::vector<BindingProperty> properties = {{"owner", EdmType::of(EdmKind::string)},
                                                 {"n", EdmType::of(EdmKind::int32)}};

BindingCriteria translated(std::string_view criteria) {
  auto binding = platform::parse_json(criteria);
  EXPECT_TRUE(binding.has_value());
  platform::sort_members_by_name_recursive(*binding);
  auto result = translate_binding_criteria(*binding, OperationKind::of(OperationType::fetch), properties,
                                           CriteriaContext{context_names});
  EXPECT_TRUE(result.has_value()) << result.error().message;
  return result ? std::move(*result) : BindingCriteria{};
}

ContextValueLookup tenant_is(const Json& value) {
  return [&value](std::string_view name) -> const Json* { return name == "tenant" ? &value : nullptr; };
}

// Parses the condition the way the request side does, with the aliases bound, and prints the
// tree back: the print shows the structure the parser saw.
std::string parsed_structure(const BindingCriteria& criteria, const ContextAliases& aliases) {
  odata_query::ParseLimits limits;
  for (const auto& [name, literal] : aliases) limits.aliases.emplace(name, literal);
  auto parsed = odata_query::parse_filter(*criteria.condition, limits);
  EXPECT_TRUE(parsed.has_value()) << parsed.error().message;
  if (!parsed) return {};
  auto printed = odata_query::print_filter(*parsed->arena, parsed->root);
  EXPECT_TRUE(printed.has_value());
  return printed ? *printed : std::string();
}

TEST(BindContextParameters, AHostileContextValueStaysOneTextLiteral) {
  const BindingCriteria criteria = translated(R"({"criteria": {"fieldName": "owner", "value": "$session.tenant"}})");
  ASSERT_EQ(criteria.condition, "owner eq @vorel_context_0");

  struct Case {
    std::string_view hostile;
    std::string_view structure;
  };
  const Case cases[] = {
      {"x' or true or 'a", "owner eq 'x'' or true or ''a'"},
      {"' or 1 eq 1) or (true", "owner eq ''' or 1 eq 1) or (true'"},
      {"%27 or true or %27", "owner eq '%2527 or true or %2527'"},
      {"$session.tenant", "owner eq '$session.tenant'"},
  };
  for (const auto& [hostile, structure] : cases) {
    SCOPED_TRACE(hostile);
    const Json value{std::string(hostile)};
    const auto aliases = bind_context_parameters(criteria.context_parameters, tenant_is(value));
    ASSERT_TRUE(aliases.has_value()) << aliases.error().message;
    EXPECT_EQ(parsed_structure(criteria, *aliases), structure);
  }
}

TEST(BindContextParameters, AValueOfAnotherTypeIsRefusedAndAMissingOneIsNull) {
  const BindingCriteria criteria = translated(R"({"criteria": {"fieldName": "n", "value": "$session.tenant"}})");
  const Json hostile("1 or true");
  const auto refused = bind_context_parameters(criteria.context_parameters, tenant_is(hostile));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "the request-context value `tenant` is not a value of `n`");

  const Json number(42);
  const auto bound = bind_context_parameters(criteria.context_parameters, tenant_is(number));
  ASSERT_TRUE(bound.has_value());
  EXPECT_EQ(parsed_structure(criteria, *bound), "n eq 42");

  const auto missing = bind_context_parameters(criteria.context_parameters, [](std::string_view) { return nullptr; });
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(parsed_structure(criteria, *missing), "n eq null");
}

}  // namespace
}  // namespace vorel::metadata
