#pragma once
// Which DataSources are virtual sources, and the backend name each is registered under.
#include <map>
#include <span>
#include <string>

#include <vorel/definitions/definition.hpp>

namespace vorel::server::service_build {

/// True when the definition's `serverType` is the text "virtual", exactly.
[[nodiscard]] bool is_virtual_definition(const platform::Json& definition);

/// Returns "virtual:<id>" by DataSource id for every virtual definition.
[[nodiscard]] std::map<std::string, std::string> virtual_backend_names(
    std::span<const definitions::DataSourceDefinition> definitions);

}  // namespace vorel::server::service_build
