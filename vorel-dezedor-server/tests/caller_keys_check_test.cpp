#include "service_build/caller_keys_check.hpp"

#include <vector>

#include <gtest/gtest.h>

#include <vorel/catalog/entity_set.hpp>

namespace vorel::server::service_build {
namespace {

using catalog::EntitySet;
using ir::SharedText;
using metadata::RoleRequirement;

EntitySet keyed(std::string_view name, std::initializer_list<const char*> keys) {
  EntitySet set = EntitySet::make(SharedText(name), SharedText("main"));
  for (const char* key : keys) {
    set.properties.push_back({.name = SharedText(key), .type = catalog::EdmType::of(catalog::EdmKind::string)});
    set.keys.emplace_back(key);
  }
  return set;
}

// Orders(id) offers creates of Lines(order_id, line_no) through `lines`, which fills order_id.
std::vector<EntitySet> orders_and_lines() {
  EntitySet orders = keyed("Orders", {"id"});
  orders = std::move(orders).with_navigation("lines", "Lines", {{"id", "order_id"}}, true);
  orders.owned_navigations.emplace_back("lines");
  return {orders, keyed("Lines", {"order_id", "line_no"})};
}

RoleRequirement roles(std::initializer_list<const char*> names) {
  RoleRequirement requirement{.authenticated = true};
  for (const char* name : names) requirement.roles.emplace_back(name);
  return requirement;
}

const std::string preamble =
    " entity set(s) cannot be created in: their keys are chosen by the caller, the callers who may create see only "
    "part of the set, and the server has no key to give, so a create there can neither send a key (refused, so that "
    "a taken key does not show which rows exist) nor omit it:\n";
const std::string closing =
    "\nGive the key a generator (a `sequence` field), or list the set in `caller_keys`. `caller_keys` lets a create "
    "answer 409 for a key that is taken, even by a row the caller cannot read";

TEST(CheckCallerKeys, EveryListedNameMustBeAnAddressableSet) {
  std::vector<EntitySet> sets = orders_and_lines();
  sets[1].unaddressable = true;
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"Orders", "Nowhere"}, "caller_keys: `Nowhere` is not an entity set of the service"},
      {{"Lines"}, "caller_keys: `Lines` is not an entity set of the service"},
  };
  for (const auto& [listed, message] : cases) {
    EXPECT_EQ(check_caller_keys(listed, sets, {}, {}), std::optional<std::string>(message));
  }
  EXPECT_EQ(check_caller_keys({"Orders"}, sets, {}, {}), std::nullopt);
}

TEST(CheckCallerKeys, AnOwnedSetWithACallerChosenKeyIsRefusedUnlessListed) {
  const std::vector<EntitySet> sets = {keyed("Notes", {"code"})};
  metadata::SecurityPolicy policy;
  policy.access["Notes"].owner = metadata::SetOwner{.property = "owner"};
  const std::string expected =
      "1" + preamble +
      "  `Notes`: callers see only the rows they own; create with POST /Notes; the caller must supply the key part(s) "
      "code" +
      closing;
  EXPECT_EQ(check_caller_keys({}, sets, {}, {.policy = &policy}), expected);
  EXPECT_EQ(check_caller_keys({"Notes"}, sets, {}, {.policy = &policy}), std::nullopt);
  // A generated key leaves the caller nothing to choose.
  EXPECT_EQ(check_caller_keys({}, sets, {{"Notes", "code"}}, {.policy = &policy}), std::nullopt);
}

TEST(CheckCallerKeys, ComparesWhoMayCreateWithWhoMayRead) {
  struct Case {
    const char* label;
    std::optional<RoleRequirement> read;
    std::optional<RoleRequirement> insert;
    config::UndeclaredAccess undeclared;
    bool refused;
  };
  const Case cases[] = {
      {"creators are a subset of readers", roles({"clerk", "guest"}), roles({"clerk"}), config::UndeclaredAccess::closed, false},
      {"a creator role cannot read", roles({"clerk"}), roles({"clerk", "guest"}), config::UndeclaredAccess::closed, true},
      {"any signed-in caller creates, clerks read", roles({"clerk"}), RoleRequirement{.authenticated = true},
       config::UndeclaredAccess::closed, true},
      {"signed-in readers cover role creators", RoleRequirement{.authenticated = true}, roles({"clerk"}),
       config::UndeclaredAccess::closed, false},
      {"nobody may create", roles({"clerk"}), RoleRequirement{.never = true}, config::UndeclaredAccess::closed, false},
      {"undeclared insert is closed", roles({"clerk"}), std::nullopt, config::UndeclaredAccess::closed, false},
      {"undeclared insert is open", roles({"clerk"}), std::nullopt, config::UndeclaredAccess::open, true},
      {"nobody may read", RoleRequirement{.never = true}, roles({"clerk"}), config::UndeclaredAccess::closed, true},
  };
  const std::vector<EntitySet> sets = {keyed("Notes", {"code"})};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    metadata::SecurityPolicy policy;
    policy.undeclared = c.undeclared;
    policy.access["Notes"] = {.read = c.read, .insert = c.insert};
    const auto refusal = check_caller_keys({}, sets, {}, {.policy = &policy});
    if (!c.refused) {
      EXPECT_EQ(refusal, std::nullopt);
      continue;
    }
    EXPECT_EQ(refusal, "1" + preamble +
                           "  `Notes`: some callers who may create in it may not read it; create with POST /Notes; the "
                           "caller must supply the key part(s) code" +
                           closing);
  }
}

TEST(CheckCallerKeys, ScriptInsertGrantsCountAsCreators) {
  const std::vector<EntitySet> sets = {keyed("Notes", {"code"})};
  metadata::SecurityPolicy policy;
  policy.access["Notes"] = {.read = roles({"clerk"})};
  policy.script_inserts["Notes"] = {.insert = roles({"clerk"}), .grants = {{"Feed", roles({"robot"})}}};
  EXPECT_NE(check_caller_keys({}, sets, {}, {.policy = &policy}), std::nullopt);
  policy.script_inserts["Notes"].grants["Feed"] = roles({"clerk"});
  EXPECT_EQ(check_caller_keys({}, sets, {}, {.policy = &policy}), std::nullopt);
}

TEST(CheckCallerKeys, NamedBindingCreateGrantsCountAsCreators) {
  const std::vector<EntitySet> sets = {keyed("Notes", {"code"})};
  metadata::SecurityPolicy policy;
  policy.access["Notes"] = {.read = roles({"clerk"}), .insert = roles({"clerk"})};
  std::map<std::string, SetRuleKinds> kinds = {{"Notes", {.create_grants = {roles({"intake"})}}}};
  EXPECT_EQ(check_caller_keys({}, sets, {}, {.policy = &policy, .rule_kinds = &kinds}),
            "1" + preamble +
                "  `Notes`: some callers who may create in it may not read it; create with POST /Notes; the caller "
                "must supply the key part(s) code" +
                closing);
  kinds["Notes"].create_grants = {roles({"clerk"})};
  EXPECT_EQ(check_caller_keys({}, sets, {}, {.policy = &policy, .rule_kinds = &kinds}), std::nullopt);
}

TEST(CheckCallerKeys, AParentNavigationFillsTheKeyPartsItPairs) {
  std::vector<EntitySet> sets = orders_and_lines();
  metadata::SecurityPolicy policy;
  policy.access["Lines"].owner = metadata::SetOwner{.property = "owner"};
  EXPECT_EQ(check_caller_keys({}, sets, {}, {.policy = &policy}),
            "1" + preamble +
                "  `Lines`: callers see only the rows they own; create with POST /Lines or POST /Orders(key)/lines; "
                "the caller must supply the key part(s) line_no" +
                closing);
  EXPECT_EQ(check_caller_keys({}, sets, {{"Lines", "line_no"}}, {.policy = &policy}), std::nullopt);
  // A navigation that does not offer creates fills nothing.
  sets[0].owned_navigations.clear();
  EXPECT_EQ(check_caller_keys({}, sets, {{"Lines", "line_no"}}, {.policy = &policy}),
            "1" + preamble +
                "  `Lines`: callers see only the rows they own; create with POST /Lines; the caller must supply the key "
                "part(s) order_id" +
                closing);
}

TEST(CheckCallerKeys, ListsEveryProblemSetInCatalogOrder) {
  const std::vector<EntitySet> sets = {keyed("Zeta", {"z"}), keyed("Open", {"o"}), keyed("Alpha", {"a", "b"})};
  metadata::SecurityPolicy policy;
  policy.access["Zeta"].owner = metadata::SetOwner{.property = "owner"};
  policy.access["Open"];  // a record without any rule restricts nothing
  policy.access["Alpha"].owner = metadata::SetOwner{.property = "owner"};
  EXPECT_EQ(check_caller_keys({}, sets, {}, {.policy = &policy}),
            "2" + preamble +
                "  `Zeta`: callers see only the rows they own; create with POST /Zeta; the caller must supply the key "
                "part(s) z\n"
                "  `Alpha`: callers see only the rows they own; create with POST /Alpha; the caller must supply the key "
                "part(s) a, b" +
                closing);
}

TEST(CheckCallerKeys, RuleKindsLimitReadsOrExemptTheSet) {
  const std::vector<EntitySet> sets = {keyed("Notes", {"code"})};
  metadata::SecurityPolicy policy;
  policy.access["Notes"] = {.read = roles({"clerk"}), .insert = roles({"clerk"})};
  std::map<std::string, SetRuleKinds> kinds = {{"Notes", {.limits_reads = true}}};
  EXPECT_NE(check_caller_keys({}, sets, {}, {.policy = &policy, .rule_kinds = &kinds}), std::nullopt);
  kinds["Notes"].exempt = true;
  EXPECT_EQ(check_caller_keys({}, sets, {}, {.policy = &policy, .rule_kinds = &kinds}), std::nullopt);
}

TEST(GeneratedProperties, TakesSequencesAndStoreAssignedIntegerKeys) {
  auto object = platform::parse_json("{}");
  ASSERT_TRUE(object.has_value());
  const auto field = [](std::string_view json) {
    auto parsed = platform::parse_json(json);
    EXPECT_TRUE(parsed.has_value());
    const platform::Json value = parsed.value_or(platform::Json{});
    const platform::Json* name = value.find("name");
    const platform::Json* type = value.find("type");
    return definitions::TypedField{.name = name ? *name->if_string() : "",
                             .type = type && type->is_string() ? std::optional(*type->if_string()) : std::nullopt,
                             .object = value};
  };
  const std::vector<definitions::DataSourceDefinition> definitions = {{
      .id = "Notes",
      .fields = {field(R"({"name": "seq", "type": "sequence"})"),
                 field(R"({"name": "id", "type": "long", "primaryKey": true, "canSave": false})"),
                 field(R"({"name": "code", "type": "text", "primaryKey": true, "canSave": false})"),
                 field(R"({"name": "n", "type": "integer", "primaryKey": true})")},
      .object = *object,
  }};
  EXPECT_EQ(generated_properties(definitions), (GeneratedProperties{{"Notes", "id"}, {"Notes", "seq"}}));
}

}  // namespace
}  // namespace vorel::server::service_build
