#include "service_build/datasource_script_checks.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "check_inputs.hpp"

namespace vorel::server::service_build {
namespace {

using testing::definition;

const RegisteredActionNames registered = {{"Orders", "approve"}, {"Orders", "archive"}, {"Other", "ship"}};

struct ScriptCase {
  const char* label;
  std::string json;
  const char* message;  // nullptr: passes
};

TEST(CheckDatasourceScripts, RefusesScriptsAndHandlersThatCannotWork) {
  const ScriptCase cases[] = {
      {"sql script without operations", R"({"script": "orders.py"})",
       "DataSource `Orders`: `script:` on a SQL DataSource holds the functions of its `operations:`, and there are none"},
      {"virtual script without operations", R"({"serverType": "virtual", "script": "orders.py"})", nullptr},
      {"serverType in another case is SQL", R"({"serverType": "Virtual", "script": "orders.py"})",
       "DataSource `Orders`: `script:` on a SQL DataSource holds the functions of its `operations:`, and there are none"},
      {"no script, no operations", R"({})", nullptr},
      {"script used by nobody",
       R"({"script": "o.py", "operations": [{"name": "a", "handler": "approve"}, {"name": "b", "databaseFunction": {}}]})",
       "DataSource `Orders`: every operation names a `handler:` or `databaseFunction:`, so the `script:` block holds "
       "nothing; remove it"},
      {"script used by a third operation",
       R"({"script": "o.py", "operations": [{"name": "a", "handler": "approve"}, {"name": "b", "databaseFunction": {}},
                                            {"name": "c"}]})",
       nullptr},
      {"script with an empty operations list", R"({"script": "o.py", "operations": []})",
       "DataSource `Orders`: every operation names a `handler:` or `databaseFunction:`, so the `script:` block holds "
       "nothing; remove it"},
      {"reaction handlers are not looked up", R"({"operations": [{"name": "a", "handler": "reaction:nightly"}]})",
       nullptr},
      {"registered handler", R"({"operations": [{"name": "a", "handler": "archive"}]})", nullptr},
      {"unregistered handler", R"({"operations": [{"name": "a", "handler": "approve"}, {"name": "b", "handler": "ship"}]})",
       "DataSource `Orders`: operation `b`: no action named `ship` is registered for `Orders` (registered: approve, "
       "archive)"},
      {"operations not a list", R"({"operations": {"name": "a"}})", "DataSource `Orders`: operations: expected a list"},
      {"operation not a mapping", R"({"operations": ["a"]})", "DataSource `Orders`: operations[0]: expected a mapping"},
      {"operation without a name", R"({"operations": [{"name": "a"}, {"handler": "x"}]})",
       "DataSource `Orders`: operations[1]: `name` is required"},
      {"handler and database function",
       R"({"operations": [{"name": "a", "handler": "approve", "databaseFunction": {}}]})",
       "DataSource `Orders`: operation `a`: databaseFunction requires an action and cannot accompany script/handler"},
      {"virtual with a handler operation",
       R"({"serverType": "virtual", "script": "o.py", "operations": [{"name": "a", "handler": "approve"}]})",
       "DataSource `Orders`: operation `a`: virtual DataSources support script operations only"},
  };
  for (const auto& [label, json, message] : cases) {
    SCOPED_TRACE(label);
    const std::vector<definitions::DataSourceDefinition> definitions = {definition("Orders", json)};
    auto checked = check_datasource_scripts(definitions, registered);
    if (message == nullptr) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), message);
    }
  }
}

TEST(CheckDatasourceScripts, ReportsTheFirstFaultyDefinitionInLoadOrder) {
  const std::vector<definitions::DataSourceDefinition> definitions = {
      definition("Fine", R"({"operations": [{"name": "run"}], "script": "f.py"})"),
      definition("Zed", R"({"operations": [{"name": "go", "handler": "missing"}]})"),
      definition("Abc", R"({"script": "a.py"})"),
  };
  auto checked = check_datasource_scripts(definitions, registered);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "DataSource `Zed`: operation `go`: no action named `missing` is registered for `Zed` "
                             "(registered: none)");
}

TEST(UnregisteredActionMessage, ListsOnlyTheDataSourcesOwnActionsInKeyOrder) {
  const RegisteredActionNames actions = {{"Orders", "b"}, {"Orders", "a"}, {"Order", "z"}, {"Orderz", "y"}};
  EXPECT_EQ(unregistered_action_message(actions, "Orders", "op", "c"),
            "DataSource `Orders`: operation `op`: no action named `c` is registered for `Orders` (registered: a, b)");
}

}  // namespace
}  // namespace vorel::server::service_build
