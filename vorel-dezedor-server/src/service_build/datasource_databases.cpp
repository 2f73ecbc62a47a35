#include "service_build/datasource_databases.hpp"

#include <fmt/format.h>

#include "service_build/definition_queries.hpp"
#include "service_build/virtual_source_names.hpp"

namespace vorel::server::service_build {

std::optional<std::string> service_database_name(const config::ServiceSection& section,
                                                 const std::map<std::string, config::DatabaseSection>& databases) {
  if (section.database) return section.database;
  if (databases.size() == 1) return databases.begin()->first;
  return std::nullopt;
}

std::expected<std::map<std::string, std::string>, std::string> datasource_databases(
    std::span<const definitions::DataSourceDefinition> definitions, const std::optional<std::string>& service_database,
    const std::map<std::string, config::DatabaseSection>& databases) {
  std::map<std::string, std::string> placed;
  for (const definitions::DataSourceDefinition& definition : definitions) {
    const platform::Json* own = definition.object.find("database");
    const std::string* named = own != nullptr ? own->if_string() : nullptr;  // only a text counts
    if (is_virtual_definition(definition.object)) {
      if (named != nullptr) {
        return std::unexpected(fmt::format(
            "DataSource `{}`: `database` is set, but a virtual DataSource is stored in no database", definition.id));
      }
      continue;
    }
    const std::optional<std::string> database = named != nullptr ? std::optional(*named) : service_database;
    if (!database) return std::unexpected(service_build::ambiguous_database_message(definition.id, databases));
    if (!databases.contains(*database)) {
      return std::unexpected(
          fmt::format("DataSource `{}`: `database: {}` is not a configured database", definition.id, *database));
    }
    placed.insert_or_assign(definition.id, *database);
  }
  return placed;
}

}  // namespace vorel::server::service_build
