#include "service_build/virtual_source_names.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "check_inputs.hpp"

namespace vorel::server::service_build {
namespace {

using testing::definition;

TEST(VirtualBackendNames, NamesOnlyDefinitionsWhoseServerTypeIsExactlyVirtual) {
  const std::vector<definitions::DataSourceDefinition> definitions = {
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
