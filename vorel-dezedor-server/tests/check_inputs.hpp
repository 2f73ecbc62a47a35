#pragma once
// Short ways to write the inputs of the service-build checks in their tests.
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/definitions/definition.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::server::testing {

/// Returns the definition `id` holding the parsed `json`; text that does not parse fails the
/// test and leaves an empty object.
inline definitions::DataSourceDefinition definition(std::string id, std::string_view json) {
  auto object = platform::parse_json(json);
  EXPECT_TRUE(object.has_value()) << json;
  return {.id = std::move(id), .object = object.value_or(platform::Json{})};
}

/// Returns a set named `name` stored in `database`, with no properties.
inline catalog::EntitySet set_on(std::string_view name, std::string_view database) {
  return catalog::EntitySet::make(ir::SharedText(name), ir::SharedText(database));
}

}  // namespace vorel::server::testing
