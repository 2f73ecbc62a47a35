#include "service_build/virtual_source_names.hpp"

#include <fmt/format.h>

namespace vorel::server::service_build {

bool is_virtual_definition(const platform::Json& definition) {
  const platform::Json* server_type = definition.find("serverType");
  return server_type != nullptr && server_type->is_string() && *server_type->if_string() == "virtual";
}

std::map<std::string, std::string> virtual_backend_names(std::span<const definitions::DataSourceDefinition> definitions) {
  std::map<std::string, std::string> names;
  for (const definitions::DataSourceDefinition& definition : definitions) {
    if (is_virtual_definition(definition.object)) names.insert_or_assign(definition.id, fmt::format("virtual:{}", definition.id));
  }
  return names;
}

}  // namespace vorel::server::service_build
