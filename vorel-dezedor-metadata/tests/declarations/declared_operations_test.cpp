#include <vorel/metadata/declared_operations.hpp>

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include "json_text.hpp"

namespace vorel::metadata {
namespace {

using testing::parse_sorted;

using catalog::EdmKind;
using platform::Json;

std::vector<std::string> names_of(const std::vector<ModelOperation>& operations) {
  std::vector<std::string> names;
  for (const auto& operation : operations) names.emplace_back(operation.name.view());
  return names;
}

TEST(ReadDeclaredOperations, LeavesOutWhatItCannotRead) {
  EXPECT_TRUE(read_declared_operations(parse_sorted(R"({})")).empty());
  EXPECT_TRUE(read_declared_operations(parse_sorted(R"({"operations": {"name": "a"}})")).empty());
  const auto operations = read_declared_operations(parse_sorted(R"({"operations": [
      {"name": "first"},
      {"kind": "function"},
      {"name": "third", "parameters": {"name": "x"}},
      {"name": "fourth", "returns": true},
      {"name": "fifth", "parameters": null},
      {"name": "sixth", "parameters": [{"name": "x", "type": "money"}]},
      {},
      "seventh",
      {"name": "first", "returns": null, "requires": null}]})"));
  EXPECT_EQ(names_of(operations), (std::vector<std::string>{"first", "first"}));
  for (const auto& operation : operations) {
    EXPECT_EQ(operation.kind, (OperationKind{OperationType::custom, true}));
    EXPECT_EQ(operation.unhandled_attribute, ir::SharedText(std::string_view("script")));
    EXPECT_FALSE(operation.engine_served);
    EXPECT_FALSE(operation.plain_access);
    ASSERT_TRUE(operation.signature.has_value());
    EXPECT_EQ(operation.signature->returns.kind, DeclaredReturns::Kind::none);
    EXPECT_TRUE(operation.signature->requires_grants.empty());
  }
}

TEST(ReadDeclaredOperations, ReadsKindBindingTransactionAndAccess) {
  struct Case {
    std::string_view declaration;
    bool function;
    bool entity_bound;
    bool no_transaction;
    std::optional<Roles> grant;
  };
  const Roles anyone{};
  const Roles signed_in{.roles = {}, .never = false, .authenticated = true};
  const Roles admin{.roles = {ir::SharedText(std::string_view("admin"))}, .never = false, .authenticated = true};
  const Case cases[] = {
      {R"({"name": "a", "kind": "function"})", true, true, false, std::nullopt},
      {R"({"name": "a", "kind": "Function"})", false, true, false, std::nullopt},
      {R"({"name": "a", "kind": "action", "bound": "collection"})", false, false, false, std::nullopt},
      {R"({"name": "a", "bound": "Entity"})", false, false, false, std::nullopt},
      {R"({"name": "a", "bound": true, "transaction": "none"})", false, true, true, std::nullopt},
      {R"({"name": "a", "transaction": "None", "requires": "anyone"})", false, true, false, anyone},
      {R"({"name": "a", "requires": "authenticated"})", false, true, false, signed_in},
      {R"({"name": "a", "requires": {"role": "admin"}})", false, true, false, admin},
      {R"({"name": "a", "requires": {"authenticated": true}})", false, true, false, signed_in},
      {R"({"name": "a", "requires": {"authenticated": false}})", false, true, false, std::nullopt},
      {R"({"name": "a", "requires": "admin"})", false, true, false, std::nullopt},
  };
  for (const auto& [declaration, function, entity_bound, no_transaction, grant] : cases) {
    SCOPED_TRACE(declaration);
    const auto operations = read_declared_operations(parse_sorted(std::string(R"({"operations": [)") + std::string(declaration) + "]}"));
    ASSERT_EQ(operations.size(), 1u);
    const DeclaredSignature& signature = *operations[0].signature;
    EXPECT_EQ(signature.is_function, function);
    EXPECT_EQ(operations[0].kind.action, !function);
    EXPECT_EQ(signature.entity_bound, entity_bound);
    EXPECT_EQ(signature.no_transaction, no_transaction);
    if (grant) {
      ASSERT_EQ(signature.requires_grants.size(), 1u);
      EXPECT_EQ(signature.requires_grants[0], *grant);
    } else {
      EXPECT_TRUE(signature.requires_grants.empty());
    }
  }
}

TEST(ReadReturns, ReadsEveryForm) {
  struct Case {
    std::string_view json;  // empty: no `returns`
    std::string_view expected;  // "none", "entity", "entities", "shape", an Edm kind name, or "!" and the message
  };
  const Case cases[] = {
      {"", "none"},
      {"null", "none"},
      {"{}", "Edm.String"},
      {R"({"entity": 1, "zzz": 2})", "entity"},
      {R"({"entities": true})", "entities"},
      {R"({"type": "Edm.Int32"})", "Edm.Int32"},
      {R"("Edm.Single")", "Edm.Single"},
      {R"({"fields": [{"name": "a"}]})", "shape"},
      {R"({"items": {"type": "text"}})", "shape"},
      {R"({"type": "decimal", "precision": 10, "scale": 2})", "Edm.Decimal"},
      {R"("money")", "!`money` is not a known primitive type"},
      {R"({"type": "text", "zeta": 1, "beta": 1})", "!returns: unknown key `beta`"},
      {"true", "!returns must be a type or mapping"},
      {"[]", "!returns must be a type or mapping"},
  };
  for (const auto& [json, expected] : cases) {
    SCOPED_TRACE(json);
    const Json value = json.empty() ? Json() : parse_sorted(json);
    const auto returns = read_returns(json.empty() ? nullptr : &value);
    if (expected.starts_with('!')) {
      ASSERT_FALSE(returns.has_value());
      EXPECT_EQ(returns.error().message, expected.substr(1));
      continue;
    }
    ASSERT_TRUE(returns.has_value()) << returns.error().message;
    switch (returns->kind) {
      case DeclaredReturns::Kind::none: EXPECT_EQ(expected, "none"); break;
      case DeclaredReturns::Kind::entity: EXPECT_EQ(expected, "entity"); break;
      case DeclaredReturns::Kind::entities: EXPECT_EQ(expected, "entities"); break;
      case DeclaredReturns::Kind::shape:
        EXPECT_EQ(expected, "shape");
        EXPECT_TRUE(returns->shape_name.empty());
        break;
      case DeclaredReturns::Kind::primitive:
        EXPECT_EQ(returns->primitive.edm_name(), expected);
        EXPECT_FALSE(returns->primitive.precision.has_value());
        break;
    }
  }
}

TEST(ReadDeclaredParameters, NarrowTypesKeepTheirEdmTypeAndDecodeTheirDefault) {
  const auto parameters = read_declared_parameters(*parse_sorted(R"([
      {"name": "small", "type": "Edm.Int16", "defaultValue": 7},
      {"name": "price", "type": "decimal", "precision": 10, "defaultValue": 1.5},
      {"name": "line", "fields": [{"name": "qty", "type": "int"}]},
      {"name": "flag", "type": "bool", "optional": "TRUE"}])").if_array());
  ASSERT_TRUE(parameters.has_value()) << parameters.error().message;
  ASSERT_EQ(parameters->size(), 4u);
  const auto& small = (*parameters)[0];
  EXPECT_EQ(std::get<catalog::EdmType>(small.type).kind, EdmKind::int16);
  EXPECT_EQ(small.default_value, ir::Value::int64(7));
  const auto& price = (*parameters)[1];
  EXPECT_EQ(std::get<catalog::EdmType>(price.type), catalog::EdmType::decimal(std::nullopt, std::nullopt));
  ASSERT_TRUE(price.default_value.has_value());
  EXPECT_EQ(price.default_value->text(), ir::Value::decimal(*ir::decimal_from_str("1.5")).text());
  EXPECT_EQ(std::get<catalog::OperationType>((*parameters)[2].type).kind, catalog::OperationType::Kind::object);
  EXPECT_TRUE((*parameters)[3].optional);

  const auto refused = read_declared_parameters(*parse_sorted(R"([{"name": "small", "type": "Edm.Byte", "defaultValue": "x"}])").if_array());
  EXPECT_FALSE(refused.has_value());
}

TEST(TextListHelpers, SplitTrimAndFilterAsTheirCallersNeed) {
  const std::vector<std::string> known = {"id", "amount"};
  const auto names = known_names_in_text("id, amount,, x id", ',', ' ', known);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], std::string_view("id"));
  EXPECT_EQ(names[1], std::string_view("amount"));
  EXPECT_EQ(names[2], std::string_view("id"));

  const Json mapping = parse_sorted(R"({"a": "x, y,", "b": ["p,q", 5, " r "], "c": true, "d": null})");
  EXPECT_EQ(read_name_list(mapping, "a"), (std::vector<std::string>{"x", "y", ""}));
  EXPECT_EQ(read_name_list(mapping, "b"), (std::vector<std::string>{"p", "q", "r"}));
  EXPECT_EQ(read_name_list(mapping, "c"), std::vector<std::string>{});
  EXPECT_EQ(read_name_list(mapping, "d"), std::nullopt);
  EXPECT_EQ(read_name_list(mapping, "e"), std::nullopt);

  const std::vector<std::string> texts = {" a, ,b", ",c"};
  EXPECT_EQ(nonempty_pieces(texts), (std::vector<std::string>{"a", "b", "c"}));

  constexpr std::string_view keys[] = {"d", "a", "missing", "c"};
  const auto present = present_keys(mapping, keys);
  ASSERT_EQ(present.size(), 2u);
  EXPECT_EQ(present[0], std::string_view("a"));
  EXPECT_EQ(present[1], std::string_view("c"));
}

}  // namespace
}  // namespace vorel::metadata
