#include "service_build/virtual_source_names.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace vorel::server::service_build {
namespace {

dsxml::DataSourceDefinition definition(std::string id, std::string_view json) {
  auto object = platform::parse_json(json);
  EXPECT_TRUE(object.has_value()) << json;
  return dsxml::DataSourceDefinition{.id = std::move(id), .object = object.value_or(platform::Json{})};
}

TEST(VirtualBackendNames, NamesOnlyDefinitionsWhoseServerTypeIsExactlyVirtual) {
  const std::vector<dsxml::DataSourceDefinition> definitions = {
      definition("Zeta", R"({"serverType": "virtual"})"),
      definition("Upper", R"({"serverType": "Virtual"})"),
      definition("Blank", R"({"serverType": "virtual "})"),
      definition("Table", R"({})"),
      definition("Number", R"({"serverType": 1})"),
      definition("Alpha", R"({"serverType": "virtual"})"),
      definition("Alpha", R"({"serverType": "virtual"})"),
  };
  EXPECT_EQ(virtual_backend_names(definitions),
            (std::map<std::string, std::string>{{"Alpha", "virtual:Alpha"}, {"Zeta", "virtual:Zeta"}}));
}

}  // namespace
}  // namespace vorel::server::service_build
