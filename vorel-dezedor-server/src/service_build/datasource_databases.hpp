#pragma once
// Which database stores each DataSource of a service: its own `database`, else the service's.
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>

#include <vorel/config/config.hpp>
#include <vorel/definitions/definition.hpp>

namespace vorel::server::service_build {

/// Returns the service's `database`, else the only configured database, else nothing.
[[nodiscard]] std::optional<std::string> service_database_name(const config::ServiceSection& section,
                                                               const std::map<std::string, config::DatabaseSection>& databases);

/// Returns the database name of every stored DataSource by id (virtual ones are stored in none;
/// of two definitions of one id the later counts), or the first refusal in load order.
[[nodiscard]] std::expected<std::map<std::string, std::string>, std::string> datasource_databases(
    std::span<const definitions::DataSourceDefinition> definitions, const std::optional<std::string>& service_database,
    const std::map<std::string, config::DatabaseSection>& databases);

}  // namespace vorel::server::service_build
