#include <vorel/config/virtual_source_capabilities.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorel::config {
namespace {

NamedDefinition definition(std::string id, std::string_view json) {
  auto value = platform::parse_json(json);
  EXPECT_TRUE(value.has_value()) << json;
  return {std::move(id), value.value_or(platform::Json())};
}

TEST(VirtualSourceCapabilities, ReadsRolesFromScriptsAndHandlers) {
  const std::vector<NamedDefinition> definitions = {
      definition("Table", R"({"serverType": "table", "script": {"file": "t.py", "functions": {"add": "a"}}})"),
      definition("Capital", R"({"serverType": "Virtual", "script": {"file": "c.py", "functions": {"add": "a"}}})"),
      definition("NotAMap", R"(["serverType", "virtual"])"),
      definition("Adds", R"({"serverType": "virtual", "script": {"file": "a.py", "functions": {"read": "r", "add": "a"}}})"),
      definition("Bare", R"({"serverType": "virtual", "script": "b.py"})"),
      definition("NoFunctions", R"({"serverType": "virtual", "script": {"file": "n.py", "functions": ["add"]}})"),
      definition("Everything",
                 R"({"serverType": "virtual", "script": {"file": "e.py", "functions": {"update": "u", "remove": "d", "add": "a"}}})"),
      definition("Handled", R"({"serverType": "virtual", "handler": "ledger"})"),
      definition("Ledger2", R"({"serverType": "virtual", "handler": 5})"),
      definition("Unregistered", R"({"serverType": "virtual"})"),
      // A later source with the same id replaces the earlier one.
      definition("Bare", R"({"serverType": "virtual", "script": {"file": "b.py", "functions": {"remove": "d"}}})"),
  };
  std::vector<std::string> asked;
  const HandlerRolesLookup handlers = [&](std::string_view name) -> std::optional<VirtualSourceRoles> {
    asked.emplace_back(name);
    if (name == "ledger") return VirtualSourceRoles{.add = true, .update = true, .remove = false};
    if (name == "Ledger2") return VirtualSourceRoles{.add = false, .update = false, .remove = true};
    return std::nullopt;
  };
  const auto map = collect_virtual_source_capabilities(definitions, handlers);
  const std::map<std::string, VirtualSourceRoles> expected = {
      {"Adds", {true, false, false}},       {"Bare", {false, false, true}},    {"Everything", {true, true, true}},
      {"Handled", {true, true, false}},     {"Ledger2", {false, false, true}}, {"NoFunctions", {false, false, false}},
      {"Unregistered", {false, false, false}},
  };
  EXPECT_EQ(map, expected);
  // A handler that is not a text is looked up under the DataSource's own id.
  EXPECT_EQ(asked, (std::vector<std::string>{"ledger", "Ledger2", "Unregistered"}));
}

TEST(VirtualSourceCapabilities, AServiceWithoutVirtualSourcesHasAnEmptyMap) {
  const std::vector<NamedDefinition> definitions = {definition("T", R"({"table": "t"})")};
  EXPECT_TRUE(collect_virtual_source_capabilities(definitions, {}).empty());
}

}  // namespace
}  // namespace vorel::config
