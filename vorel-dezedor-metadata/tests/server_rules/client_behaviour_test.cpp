#include <vorel/metadata/client_behaviour.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <vorel/ir/decimal.hpp>
#include <vorel/rules/cond_text.hpp>
#include <vorel/rules/rule_model.hpp>

namespace vorel::metadata {
namespace {

using rules::ValidatorKind;

rules::RuleModel order_model() {
  rules::RuleModel model;
  const auto add = [&](std::string_view name, ir::ScalarType type) {
    model.add_property("Order", {rules::SharedText(name), std::move(type), true});
  };
  add("status", ir::ScalarType::of(ir::ScalarKind::string));
  add("amount", ir::ScalarType::of(ir::ScalarKind::int64));
  add("price", ir::ScalarType::decimal(0, 0));
  add("flag", ir::ScalarType::of(ir::ScalarKind::boolean));
  return model;
}

std::string host_text(const rules::RuleHost& host) {
  return std::visit(
      [](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, rules::RuleHost::Property>) {
          return fmt::format("Property({})", kind.name.view());
        } else if constexpr (std::is_same_v<Kind, rules::RuleHost::Binding>) {
          return fmt::format("Binding({})", kind.operation_id.view());
        } else if constexpr (std::is_same_v<Kind, rules::RuleHost::EntitySet>) {
          return "EntitySet";
        } else if constexpr (std::is_same_v<Kind, rules::RuleHost::Validator>) {
          return fmt::format("Validator({}, {})", kind.property.view(), fmt::join(kind.terms, " "));
        } else {
          return "Entity";
        }
      },
      host.host);
}

std::string rule_text(const rules::Rule& rule) {
  std::string kind(rules::rule_kind_name(rule.kind));
  if (rule.kind.tag == rules::RuleKind::Tag::requires_when) {
    kind += fmt::format("({})", rules::rule_operation_name(rule.kind.operation));
  }
  return fmt::format("{} {} {} {} | {}", rule.id.view(), kind, host_text(rule.host), rules::cond_text(*rule.condition),
                     rule.message.value_or("-"));
}

struct Outcome {
  std::vector<std::string> rules;
  std::vector<rules::Validator> validators;
  std::vector<ClientDiagnostic> diagnostics;
};

Outcome publish(std::string_view definitions_json) {
  const auto json = platform::parse_json(definitions_json);
  EXPECT_TRUE(json) << definitions_json;
  DefinitionSet definitions;
  for (const auto& member : *json->if_object()) definitions.emplace(member.name, member.value);
  const auto model = order_model();
  const std::vector<std::string> context_values{"tenant"};
  auto behaviour = publish_client_behaviour(definitions, model, context_values);
  Outcome out;
  for (const auto& rule : behaviour.rules) out.rules.push_back(rule_text(rule));
  out.validators = std::move(behaviour.validators);
  out.diagnostics = std::move(behaviour.diagnostics);
  return out;
}

const std::string status_is_open =
    R"(Cmp { op: Eq, lhs: Path { root: Default, hops: [], field: "status" }, rhs: Lit(String("open")) })";

TEST(ClientBehaviour, FieldConditionsBecomePropertyRules) {
  const auto out = publish(R"({"Order":{"fields":[
      {"name":"amount","visibleWhen":{"fieldName":"status","value":"open"}},
      {"name":"price","readOnlyWhen":{"fieldName":"status","value":"open"},"editWhen":{"fieldName":"status","value":"open"}},
      {"name":"status","requiredWhen":{"fieldName":"status","value":"open"},"requiredMessage":"say it"},
      {"name":"flag","requiredWhen":{"fieldName":"status","value":"open"},"requiredMessage":5,"visibleWhen":{"operator":"iBetween"}},
      {"name":"missing","visibleWhen":{}},
      {"name":7,"visibleWhen":{}}]}})");
  EXPECT_EQ(out.rules, (std::vector<std::string>{
                           "amount_visibleWhen VisibleWhen Property(amount) " + status_is_open + " | -",
                           "amount_visibleWhen ViewableWhen Property(amount) " + status_is_open + " | -",
                           "price_readOnlyWhen ReadOnlyWhen Property(price) " + status_is_open + " | -",
                           "price_editWhen ReadOnlyWhen Property(price) Not(" + status_is_open + ") | -",
                           "status_requiredWhen RequiredWhen Property(status) " + status_is_open + " | say it",
                           "flag_requiredWhen RequiredWhen Property(flag) " + status_is_open + " | -",
                       }));
  EXPECT_EQ(out.diagnostics,
            (std::vector<ClientDiagnostic>{{"Order", "visibleWhen", "the operator 'iBetween'", "flag"}}));
}

TEST(ClientBehaviour, ValueMapsBecomeOneOfValidatorsWhenEveryEntryConverts) {
  const auto out = publish(R"({"Order":{"fields":[
      {"name":"amount","valueMap":{"2":"Two","1":"One"}},
      {"name":"status","valueMap":{"2":"Two","1":"One"}},
      {"name":"flag","valueMap":{"1":"One"}},
      {"name":"price","valueMap":[1]}]},
    "Other":{"fields":[{"name":"amount","valueMap":[1]}]}})");
  ASSERT_EQ(out.validators.size(), 2u);
  EXPECT_EQ(out.validators[0].id, "amount_valueMap");
  EXPECT_EQ(out.validators[0].kind,
            (ValidatorKind{ValidatorKind::OneOf{{ir::Value::int64(1), ir::Value::int64(2)}}}));
  EXPECT_EQ(out.validators[0].terms, (std::vector<std::string>{"Validation.AllowedValues"}));
  EXPECT_FALSE(out.validators[0].stop_on_error);
  EXPECT_EQ(out.validators[1].kind,
            (ValidatorKind{ValidatorKind::OneOf{{ir::Value::string("1"), ir::Value::string("2")}}}));
  EXPECT_TRUE(out.diagnostics.empty());

  const auto array = publish(R"({"Order":{"fields":[
      {"name":"amount","valueMap":[{"value":" 7 "},8]},
      {"name":"status","valueMap":[{"value":" 7 "},8]},
      {"name":"amount","valueMap":[]},
      {"name":"amount","valueMap":[7.0]}]}})");
  ASSERT_EQ(array.validators.size(), 1u);
  EXPECT_EQ(array.validators[0].kind,
            (ValidatorKind{ValidatorKind::OneOf{{ir::Value::int64(7), ir::Value::int64(8)}}}));
}

TEST(ClientBehaviour, ValueMapTextsOnAnIntegerPropertyTakeOneSignAtMost) {
  struct Entry {
    std::string_view text;
    std::optional<std::int64_t> expected;  // nothing: the value map makes no validator
  };
  constexpr Entry entries[] = {
      {"+7", 7}, {" -7 ", -7}, {"9223372036854775807", INT64_MAX},
      {"+-7", std::nullopt}, {"-+7", std::nullopt}, {"++7", std::nullopt}, {"+", std::nullopt},
      {"7.0", std::nullopt}, {"9223372036854775808", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [text, expected] : entries) {
    SCOPED_TRACE(text);
    const auto out = publish(fmt::format(R"({{"Order":{{"fields":[{{"name":"amount","valueMap":["{}"]}}]}}}})", text));
    if (!expected) {
      EXPECT_TRUE(out.validators.empty());
      continue;
    }
    ASSERT_EQ(out.validators.size(), 1u);
    EXPECT_EQ(out.validators[0].kind, (ValidatorKind{ValidatorKind::OneOf{{ir::Value::int64(*expected)}}}));
  }
}

TEST(ClientBehaviour, OperationBindingConditionsGuardTheirOperation) {
  const auto out = publish(R"({"Order":{"operationBindings":[
      {"operationType":"remove"},
      {"operationType":"delete","requiresWhen":{"fieldName":"auth.roles","value":"admin"}},
      {"operationType":"delete","operationId":"purge","requiresWhen":{"fieldName":"auth.roles","value":"admin"}},
      {"requiresWhen":{}},
      {"operationType":"custom","operationId":"x","requiresWhen":{}},
      {"operationType":"fetch","operationId":"","requiresWhen":{"fieldName":"status","value":"open"}},
      {"operationType":"fetch","requiresWhen":{"fieldName":"nowhere.x"}}]},
    "Unknown":{"operationBindings":[{"requiresWhen":{}}]}})");
  EXPECT_EQ(out.rules, (std::vector<std::string>{
                           R"(purge_delete_requiresWhen RequiresWhen(Delete) Binding(purge) Or([HasRole("admin")]) | -)",
                           "read_requiresWhen RequiresWhen(Read) EntitySet " + status_is_open + " | -",
                       }));
  EXPECT_EQ(out.diagnostics,
            (std::vector<ClientDiagnostic>{
                {"Order", "operationBindings[1].requiresWhen", R"(the operation type Some("delete"))", std::nullopt},
                {"Order", "operationBindings[3].requiresWhen", "the operation type None", std::nullopt},
                {"Order", "operationBindings[4].requiresWhen", R"(the operation type Some("custom"))", std::nullopt},
                {"Order", "operationBindings[6].requiresWhen",
                 "`Order` has no relationship to `nowhere` in `$metadata` (a to-many one needs its navigation property)",
                 std::nullopt},
            }));
}

TEST(IdentifierFromText, ReplacesWhatIsNotALetterOrNumber) {
  EXPECT_EQ(identifier_from_text("status_visibleWhen"), "status_visibleWhen");
  EXPECT_EQ(identifier_from_text("first name_editWhen"), "first_name_editWhen");
  EXPECT_EQ(identifier_from_text("2nd_editWhen"), "_2nd_editWhen");
  EXPECT_EQ(identifier_from_text(""), "_");
  EXPECT_EQ(identifier_from_text("Größe-1"), "Größe_1");
  EXPECT_EQ(identifier_from_text("_x"), "_x");
  EXPECT_EQ(identifier_from_text("٣x"), "_٣x");  // a digit outside ASCII is numeric, not alphabetic
  // A leading character that is replaced already gives the leading underscore.
  EXPECT_EQ(identifier_from_text("-x_editWhen"), "_x_editWhen");
  EXPECT_EQ(identifier_from_text(" 1"), "_1");
  EXPECT_EQ(identifier_from_text("\xFF" "a"), "_a");
}

const rules::Validator* validator_with_id(const Outcome& out, std::string_view id) {
  for (const auto& validator : out.validators) {
    if (validator.id == id) return &validator;
  }
  return nullptr;
}

TEST(FieldValidators, RangesFitNumbersAndKeepTheirConstraints) {
  const auto out = publish(R"({"Order":{"fields":[
      {"name":"amount","validators":[{"type":"integerRange","min":1,"max":10,"errorMessage":"1 to 10","stopOnError":"TRUE","exclusive":"TRUE"}]},
      {"name":"status","validators":[{"type":"integerRange","min":1,"max":10,"passWhen":{"fieldName":"status","value":"open"},"failWhen":{"fieldName":"status","value":"open"}}]},
      {"name":"price","validators":["x",{"type":"floatRange","min":" 2.5 "},{"type":"floatRange","min":"abc","applyWhen":{"fieldName":"status","value":"open"}}]}]}})");
  const auto* amount = validator_with_id(out, "amount_validator0");
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->kind, (ValidatorKind{ValidatorKind::Range{ir::Value::int64(1), ir::Value::int64(10), false}}));
  EXPECT_EQ(amount->terms, (std::vector<std::string>{"Validation.Maximum", "Validation.Minimum"}));
  EXPECT_EQ(amount->message, "1 to 10");
  EXPECT_TRUE(amount->stop_on_error);

  EXPECT_EQ(validator_with_id(out, "status_validator0"), nullptr);
  const auto* price = validator_with_id(out, "price_validator1");
  ASSERT_NE(price, nullptr);
  EXPECT_EQ(price->kind, (ValidatorKind{ValidatorKind::Range{ir::Value::decimal(*ir::decimal_from_str("2.5")),
                                                              std::nullopt, false}}));
  EXPECT_EQ(validator_with_id(out, "price_validator2"), nullptr);

  EXPECT_EQ(out.rules, (std::vector<std::string>{
                           "status_validator0 Constraint Property(status) " + status_is_open + " | -",
                           "status_validator0 Constraint Property(status) Not(" + status_is_open + ") | -",
                           // The unusable "abc" bound still publishes the Minimum term, which the
                           // earlier validator of the field already published.
                       }));
  EXPECT_EQ(out.diagnostics,
            (std::vector<ClientDiagnostic>{
                {"Order", "validators[0]", "the validator does not fit the property's type, so it is not enforced", "status"},
                {"Order", "validators[2].applyWhen",
                 "an earlier validator of the field is published with the same term, so the condition could not say "
                 "which it applies to",
                 "price"}}));
}

TEST(FieldValidators, LengthBoundsPatternsAndAllowedValues) {
  const auto out = publish(R"({"Order":{"fields":[
      {"name":"status","valueMap":["a"],"validators":[
        {"type":"lengthRange","max":4294967295},
        {"type":"lengthRange","min":"+3","max":4294967296},
        {"type":"lengthRange","max":-1},
        {"type":"lengthRange","max":2.0,"applyWhen":{"fieldName":"status","value":"open"}},
        {"type":"regexp","expression":"a)b"},
        {"type":"regexp","expression":"^[a-z]+$"},
        {"type":"isOneOf","list":["a","b"],"applyWhen":{"fieldName":"status","value":"open"}}]},
      {"name":"amount","validators":[{"type":"isOneOf","list":[1,null,"x"]},{"type":"isOneOf","list":[[1]]},{"type":"isOneOf","list":[]}]}]}})");
  ASSERT_NE(validator_with_id(out, "status_validator0"), nullptr);
  EXPECT_EQ(validator_with_id(out, "status_validator0")->kind,
            (ValidatorKind{ValidatorKind::Length{std::nullopt, 4294967295u}}));
  EXPECT_EQ(validator_with_id(out, "status_validator1")->kind, (ValidatorKind{ValidatorKind::Length{3u, std::nullopt}}));
  EXPECT_EQ(validator_with_id(out, "status_validator2"), nullptr);
  EXPECT_EQ(validator_with_id(out, "status_validator3"), nullptr);
  EXPECT_EQ(validator_with_id(out, "status_validator4"), nullptr);
  EXPECT_EQ(validator_with_id(out, "status_validator5")->kind, (ValidatorKind{ValidatorKind::Pattern{"^[a-z]+$"}}));
  EXPECT_EQ(validator_with_id(out, "status_validator5")->terms, (std::vector<std::string>{"Validation.Pattern"}));
  EXPECT_EQ(validator_with_id(out, "status_validator6"), nullptr);  // the field has a value map
  EXPECT_EQ(validator_with_id(out, "amount_validator0")->kind,
            (ValidatorKind{ValidatorKind::OneOf{{ir::Value::int64(1), ir::Value::null(), ir::Value::string("x")}}}));
  EXPECT_EQ(validator_with_id(out, "amount_validator1"), nullptr);
  EXPECT_EQ(validator_with_id(out, "amount_validator2"), nullptr);
  EXPECT_EQ(out.diagnostics,
            (std::vector<ClientDiagnostic>{
                {"Order", "validators[3].applyWhen", "the `lengthRange` validator is not published as a term", "status"},
                {"Order", "validators[6].applyWhen", "the `isOneOf` validator is not published as a term", "status"}}));
}

TEST(FieldValidators, ApplyWhenRequiredAndRequiredIf) {
  const auto out = publish(R"({"Order":{"fields":[{"name":"status","validators":[
      {"type":"mask","applyWhen":{"fieldName":"status","value":"open"}},
      {"type":"required","errorMessage":"needed","applyWhen":{"fieldName":"status","value":"open"}},
      {"type":"required","errorMessage":"never made"},
      {"type":"requiredIf","expression":{"fieldName":"status","value":"open"},"applyWhen":{"operator":"iBetween"}},
      {"type":"regexp","expression":"a","applyWhen":{"fieldName":"status","value":"open"}},
      {"type":"regexp","expression":"b","applyWhen":{"fieldName":"status","value":"open"}},
      {"type":"requiredIf","applyWhen":{"fieldName":"nowhere.x"}},
      {"applyWhen":{"fieldName":"status","value":"open"}}]}]}})");
  EXPECT_EQ(out.rules, (std::vector<std::string>{
                           "status_validator0 ApplyWhen Validator(status, VorelData.Mask) " + status_is_open + " | -",
                           "status_validator1 RequiredWhen Property(status) " + status_is_open + " | needed",
                           "status_validator3 RequiredWhen Property(status) " + status_is_open + " | -",
                           "status_validator4 ApplyWhen Validator(status, Validation.Pattern) " + status_is_open + " | -",
                       }));
  EXPECT_EQ(out.diagnostics,
            (std::vector<ClientDiagnostic>{
                {"Order", "validators[5].applyWhen",
                 "an earlier validator of the field is published with the same term, so the condition could not say "
                 "which it applies to",
                 "status"},
                {"Order", "validators[6].applyWhen",
                 "`Order` has no relationship to `nowhere` in `$metadata` (a to-many one needs its navigation property)",
                 "status"},
                {"Order", "validators[7].applyWhen", "the `` validator is not published as a term", "status"}}));
}

}  // namespace
}  // namespace vorel::metadata
