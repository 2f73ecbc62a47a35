#include <vorel/metadata/binding_criteria.hpp>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include "json_text.hpp"

namespace vorel::metadata {
namespace {

using testing::parse_sorted;

using catalog::EdmKind;
using catalog::EdmType;
using platform::Json;

const std::vector<BindingProperty>& properties() {
  static const std::vector<BindingProperty> list = [] {
    const auto record_key = catalog::Codec::parse_spec(catalog::StoredType::int64, "recordId:7:order");
    return std::vector<BindingProperty>{
        {"n", EdmType::of(EdmKind::int32)},
        {"s", EdmType::of(EdmKind::string)},
        {"d", EdmType::decimal(std::nullopt, std::nullopt)},
        {"x", EdmType::of(EdmKind::double_)},
        {"flag", EdmType::of(EdmKind::boolean)},
        {"day", EdmType::of(EdmKind::date)},
        {"t", EdmType::of(EdmKind::time_of_day)},
        {"at", EdmType::of(EdmKind::date_time_offset)},
        {"g", EdmType::of(EdmKind::guid)},
        {"desc", EdmType::of(EdmKind::string)},
        {"Desc", EdmType::of(EdmKind::string)},
        {"key", EdmType::encoded(*record_key)},
        {"lines", std::nullopt},
    };
  }();
  return list;
}

const std::vector<std::string> context_names = {"tenant", "region"};

Result<std::string> condition_of(std::string_view criterion, std::vector<ContextParameter>& parameters) {
  return criterion_condition(parse_sorted(criterion), properties(), CriteriaContext{context_names}, parameters);
}

struct ConditionCase {
  std::string_view criterion;
  std::string_view expected;  // the condition text, or "!" and the message
};

const ConditionCase condition_cases[] = {
    {R"({})", "true"},
    {R"({"operator": "or"})", "false"},
    {R"({"operator": "not"})", "not (true)"},
    {R"({"operator": "and", "criteria": [{"fieldName": "n", "value": 1}]})", "(n eq 1)"},
    {R"({"operator": "or", "criteria": [{"fieldName": "n", "value": 1}, {"fieldName": "s", "operator": "isNull"}]})",
     "(n eq 1) or (s eq null)"},
    {R"({"operator": "and", "criteria": {"criterion": [{"fieldName": "n", "value": 2}]}})", "(n eq 2)"},
    {R"({"operator": "and", "criteria": {"criterion": {"fieldName": "n", "value": 2}}})", "(n eq 2)"},
    {R"({"operator": "and", "criteria": {"fieldName": "n", "value": 3}})", "(n eq 3)"},
    {R"({"fieldName": "n", "value": 7})", "n eq 7"},
    {R"({"fieldName": "n", "value": " 7 "})", "n eq 7"},
    {R"({"fieldName": "n", "value": 99999999999})", "n eq 99999999999"},
    {R"({"fieldName": "n"})", "n eq null"},
    {R"({"fieldName": "n", "operator": "notEqual"})", "n ne null"},
    {R"({"fieldName": "n", "operator": "equals", "value": [1, null, 2]})", "(n in (1,2)) or n eq null"},
    {R"({"fieldName": "n", "operator": "notEqual", "value": [1, null, 2]})", "not ((n in (1,2)) or n eq null)"},
    {R"({"fieldName": "n", "operator": "inSet", "value": []})", "false"},
    {R"({"fieldName": "n", "operator": "inSet", "value": [null]})", "(false) or n eq null"},
    {R"({"fieldName": "n", "operator": "inSet"})", "false"},
    {R"({"fieldName": "n", "operator": "inSet", "value": 4})", "n in (4)"},
    {R"({"fieldName": "n", "operator": "lessThan", "value": 5})", "n eq null or n lt 5"},
    {R"({"fieldName": "n", "operator": "lessOrEqual", "value": 5})", "n eq null or n le 5"},
    {R"({"fieldName": "n", "operator": "greaterThan", "value": 5})", "n gt 5"},
    {R"({"fieldName": "n", "operator": "greaterThan", "value": null})", "true"},
    {R"({"fieldName": "n", "operator": "greaterOrEqual", "value": 5})", "n ge 5"},
    {R"({"fieldName": "n", "operator": "between", "end": 9})", "n lt 9 or n eq null"},
    {R"({"fieldName": "n", "operator": "between", "start": 1})", "n gt 1"},
    {R"({"fieldName": "n", "operator": "between"})", "true"},
    {R"({"fieldName": "n", "operator": "betweenInclusive", "start": 1, "end": 9, "value": "ignored"})",
     "n ge 1 and n le 9"},
    {R"({"fieldName": "n", "operator": "isBlank"})", "n eq null"},
    {R"({"fieldName": "s", "operator": "isBlank"})", "s eq null or s eq ''"},
    {R"({"fieldName": "s", "operator": "notBlank"})", "s ne null and s ne ''"},
    {R"({"fieldName": "n", "operator": "notNull"})", "n ne null"},
    {R"({"fieldName": "s", "value": "O'Brien"})", "s eq 'O''Brien'"},
    {R"({"fieldName": "s", "value": " a "})", "s eq ' a '"},
    {R"({"fieldName": "s", "value": 5})", "s eq '5'"},
    {R"({"fieldName": "s", "value": "50%"})", "s eq '50%25'"},
    {R"({"fieldName": "s", "operator": "iEquals", "value": "AbC"})", "tolower(s) eq 'abc'"},
    {R"({"fieldName": "s", "operator": "iNotEqual", "value": "X"})", "s eq null or tolower(s) ne 'x'"},
    {R"({"fieldName": "s", "operator": "contains", "value": "ab"})", "contains(s,'ab')"},
    {R"({"fieldName": "s", "operator": "startsWith"})", "startswith(s,'')"},
    {R"({"fieldName": "s", "operator": "notStartsWith", "value": "x'y"})", "s eq null or not startswith(s,'x''y')"},
    {R"({"fieldName": "s", "operator": "iContains", "value": "ÄB"})", "contains(tolower(s),'äb')"},
    {R"({"fieldName": "s", "operator": "iNotEndsWith", "value": "Z"})", "s eq null or not endswith(tolower(s),'z')"},
    {R"({"fieldName": "desc", "value": "a"})", "$it/desc eq 'a'"},
    {R"({"fieldName": "Desc", "value": "a"})", "Desc eq 'a'"},
    {R"({"fieldName": "flag", "value": "TRUE"})", "flag eq true"},
    {R"({"fieldName": "x", "value": 5})", "x eq 5.0"},
    {R"({"fieldName": "x", "value": 2.5})", "x eq 2.5"},
    {R"({"fieldName": "x", "value": 1e21})", "x eq 1000000000000000000000.0"},
    {R"({"fieldName": "d", "value": "12.50"})", "d eq 12.50"},
    {R"({"fieldName": "day", "value": "2024-02-29"})", "day eq 2024-02-29"},
    {R"({"fieldName": "t", "value": "08:30"})", "t eq 08:30:00"},
    {R"({"fieldName": "at", "value": "2024-05-01T10:00:00"})", "at eq 2024-05-01T10:00:00+00:00"},
    {R"({"fieldName": "at", "value": "2024-05-01T10:00:00.250+02:00"})", "at eq 2024-05-01T10:00:00.250+02:00"},
    {R"({"fieldName": "g", "value": null})", "g eq null"},
    {R"({"fieldName": "key", "value": 1})", "!the value 1 of `key`"},  // not an id of model 7
    {R"({"fieldName": "s", "value": "session.other"})", "s eq 'session.other'"},  // no such entry
    // Errors.
    {R"({"fieldName": "n", "operator": "and"})", "!the operator 'and' on `n`"},
    {R"({"fieldName": "customer.name", "value": 1})", "!the reference 'customer.name'"},
    {R"({"fieldName": "$session.user", "value": 1})", "!the reference '$session.user'"},
    {R"({"fieldName": "missing", "value": 1})", "!`missing` is not a property the set can hold"},
    {R"({"fieldName": "lines", "value": 1})", "!`lines` is not a property the set can hold"},
    {R"({"fieldName": 5, "value": 1})", "!the operator 'equals' without a fieldName"},
    {R"({"operator": "greaterThan", "value": 1})", "!the operator 'greaterThan' without a fieldName"},
    {R"({"fieldName": "n", "valueQuery": {}})", "!`valueQuery` in a binding criterion"},
    {R"({"fieldName": "d", "operator": "contains", "value": "5"})", "!the operator 'contains' on `d`"},
    {R"({"fieldName": "s", "operator": "contains", "value": 5})", "!a text operator with 5"},
    {R"({"fieldName": "n", "operator": "regexp", "value": "5"})", "!the operator 'regexp' on `n`"},
    {R"({"fieldName": "n", "operator": "greaterThanField", "value": "m"})", "!the operator 'greaterThanField' on `n`"},
    {R"({"fieldName": "n", "value": "7.0"})", "!the value \"7.0\" of `n`"},
    {R"({"fieldName": "n", "value": "+"})", "!the value \"+\" of `n`"},
    {R"({"fieldName": "n", "value": "+-5"})", "!the value \"+-5\" of `n`"},
    {R"({"fieldName": "n", "value": "-5"})", "n eq -5"},
    {R"({"fieldName": "n", "value": "+5"})", "n eq 5"},
    {R"({"fieldName": "flag", "value": 1})", "!the value 1 of `flag`"},
    {R"({"fieldName": "s", "value": "$other"})", "!the value \"$other\" of `s`"},
    {R"({"fieldName": "day", "value": "2023-02-30"})", "!the value \"2023-02-30\" of `day`"},
    {R"({"fieldName": "g", "value": "0f8fad5b-d9cb-469f-a165-70867728950e"})",
     "!the value \"0f8fad5b-d9cb-469f-a165-70867728950e\" of `g`"},
    {R"({"fieldName": "s", "value": "$session.unknown"})", "!the value \"$session.unknown\" of `s`"},
    {R"({"fieldName": "t", "value": "08:30:00.5"})", "!the value \"08:30:00.5\" of `t`"},
    {R"({"fieldName": "at", "value": "2024-05-01T10:00"})", "!the value \"2024-05-01T10:00\" of `at`"},
    {R"({"fieldName": "at", "value": "2024-05-01T10:00:00Z"})", "at eq 2024-05-01T10:00:00+00:00"},
    {R"({"fieldName": "at", "value": "2024-05-01t10:00:00.5z"})", "at eq 2024-05-01T10:00:00.500+00:00"},
    {R"({"fieldName": "at", "value": "2024-05-01t10:00:00-03:30"})", "at eq 2024-05-01T10:00:00-03:30"},
    {R"({"operator": "and", "criteria": [1]})", "!a criterion that is not an object: 1"},
};

TEST(CriterionCondition, WritesFilterTextWithExplicitNullHandling) {
  for (const auto& [criterion, expected] : condition_cases) {
    SCOPED_TRACE(criterion);
    std::vector<ContextParameter> parameters;
    const auto condition = condition_of(criterion, parameters);
    if (expected.starts_with('!')) {
      ASSERT_FALSE(condition.has_value()) << *condition;
      EXPECT_EQ(condition.error().message, expected.substr(1));
    } else {
      ASSERT_TRUE(condition.has_value()) << condition.error().message;
      EXPECT_EQ(*condition, expected);
    }
    EXPECT_TRUE(parameters.empty());
  }
}

TEST(CriterionCondition, AnEncodedKeyIsComparedInTheTextClientsSee) {
  const auto codec = *catalog::Codec::parse_spec(catalog::StoredType::int64, "recordId:7:order");
  const std::int64_t stored = (std::int64_t{7} << 48) + 1;
  const std::string key_text = *codec.format(ir::Value::int64(stored));
  ASSERT_TRUE(key_text.starts_with("order-"));
  std::vector<ContextParameter> parameters;
  const auto condition = condition_of(fmt::format(R"({{"fieldName": "key", "value": {}}})", stored), parameters);
  ASSERT_TRUE(condition.has_value()) << condition.error().message;
  EXPECT_EQ(*condition, fmt::format("key eq '{}'", key_text));
}

TEST(CriterionCondition, ContextReferencesBecomeTypedAliasesNotText) {
  std::vector<ContextParameter> parameters;
  const auto condition = condition_of(
      R"({"operator": "or", "criteria": [{"fieldName": "s", "value": "$session.tenant"},
                                          {"fieldName": "n", "operator": "inSet", "value": ["session.region", 4]}]})",
      parameters);
  ASSERT_TRUE(condition.has_value()) << condition.error().message;
  EXPECT_EQ(*condition, "(s eq @vorel_context_0) or (n in (@vorel_context_1,4))");
  ASSERT_EQ(parameters.size(), 2u);
  EXPECT_EQ(parameters[0], (ContextParameter{"vorel_context_0", "tenant", EdmType::of(EdmKind::string), "s"}));
  EXPECT_EQ(parameters[1], (ContextParameter{"vorel_context_1", "region", EdmType::of(EdmKind::int32), "n"}));
}

struct TranslationCase {
  std::string_view binding;
  OperationType type;
  std::string_view condition;  // "-" for none, "!" and the message for a refusal
  std::string_view fixed;      // "name=literal;..." in order
};

const TranslationCase translation_cases[] = {
    {R"({})", OperationType::fetch, "-", ""},
    {R"({"criteria": null})", OperationType::fetch, "-", ""},
    {R"({"criteria": {"fieldName": "n", "value": 1}})", OperationType::fetch, "n eq 1", ""},
    {R"({"criteria": [{"fieldName": "n", "value": 1}, {"fieldName": "s", "value": "a"}]})", OperationType::remove,
     "(n eq 1) and (s eq 'a')", ""},
    {R"({"criteria": {"criteria": [{"fieldName": "n", "value": 1}]}})", OperationType::fetch, "n eq 1", ""},
    {R"({"criteria": {"criteria": [{"fieldName": "n", "value": 1}], "operator": "or"}})", OperationType::fetch,
     "(n eq 1)", ""},
    {R"({"criteria": [{"value": "x"}, {"fieldName": "n", "value": 2}]})", OperationType::update, "n eq 2", ""},
    {R"({"criteria": 5})", OperationType::remove, "!modifiers that are not a list: 5", ""},
    {R"({"criteria": 5})", OperationType::custom, "!modifiers that are not a list: 5", ""},
    {R"({"criteria": [1]})", OperationType::fetch, "!a modifier that is not an object: 1", ""},
    {R"({"criteria": [{"fieldName": "s", "value": " $responseData.id"}]})", OperationType::fetch, "-", ""},
    {R"({"criteria": {"fieldName": "s", "value": "$responseData.id"}})", OperationType::fetch, "-", ""},
    // A blank value is an ordinary text, not a response reference.
    {R"({"criteria": {"fieldName": "s", "value": ""}})", OperationType::fetch, "s eq ''", ""},
    {R"({"criteria": [{"fieldName": "s", "value": "  "}]})", OperationType::fetch, "s eq '  '", ""},
    {R"({"criteria": [{"fieldName": "s", "operator": "equals", "value": "new"}]})", OperationType::add, "-", "s='new'"},
    {R"({"criteria": [{"fieldName": "s", "value": null}], "values": [{"fieldName": "n", "value": null}]})",
     OperationType::add, "-", "s=null"},
    {R"({"values": [{"fieldName": "n", "value": 1}, {"fieldName": "s", "value": "b"}, {"fieldName": "n", "value": 3}]})",
     OperationType::update, "-", "s='b';n=3"},
    {R"({"criteria": [{"fieldName": "n", "value": 1}], "values": [{"fieldName": "n", "value": 2}]})",
     OperationType::add, "-", "n=2"},
    {R"({"values": [{"fieldName": "nope", "value": 1}]})", OperationType::update,
     "!`nope` is not a property the set can hold", ""},
    {R"({"values": [{"fieldName": "n", "value": "x"}]})", OperationType::fetch, "-", ""},
    {R"({"values": [{"fieldName": "n", "value": "x"}]})", OperationType::add, "!the value \"x\" of `n`", ""},
    {R"({"criteria": [{"fieldName": "n", "value": 1}], "values": [{"fieldName": "n", "value": 2}]})",
     OperationType::custom, "-", ""},
};

TEST(TranslateBindingCriteria, ProducesTheConditionOrFixedValuesOfItsKind) {
  for (const auto& [binding, type, expected_condition, expected_fixed] : translation_cases) {
    SCOPED_TRACE(binding);
    const auto result =
        translate_binding_criteria(parse_sorted(binding), OperationKind::of(type), properties(), CriteriaContext{context_names});
    if (expected_condition.starts_with('!')) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, expected_condition.substr(1));
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->condition.value_or("-"), expected_condition);
    std::string fixed;
    for (const auto& [name, value] : result->fixed_values) {
      if (!fixed.empty()) fixed += ';';
      fixed += std::string(name.view()) + "=" + value_literal(value);
    }
    EXPECT_EQ(fixed, expected_fixed);
  }
}

TEST(SessionReferenceName, NeedsADeclaredEntryWithoutFurtherDots) {
  EXPECT_EQ(session_reference_name(context_names, "$session.tenant"), "tenant");
  EXPECT_EQ(session_reference_name(context_names, "session.region"), "region");
  EXPECT_EQ(session_reference_name(context_names, "$session.tenant.id"), std::nullopt);
  EXPECT_EQ(session_reference_name(context_names, "$$session.tenant"), std::nullopt);
  EXPECT_EQ(session_reference_name(context_names, "session."), std::nullopt);
  EXPECT_EQ(session_reference_name(context_names, "$session.Tenant"), std::nullopt);
}

}  // namespace
}  // namespace vorel::metadata
