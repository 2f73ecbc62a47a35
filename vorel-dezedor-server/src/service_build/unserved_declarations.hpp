#pragma once
// The declarations a service can make that this server cannot serve yet. A service that makes
// one is refused with a text that says so, rather than served without what it declared.
#include <optional>
#include <span>
#include <string>

#include <vorel/config/service_section.hpp>
#include <vorel/definitions/definition.hpp>

namespace vorel::server::service_build {

/// Returns the refusal of the first virtual DataSource, script, handler or operation list of the
/// definitions (load order), or nothing.
[[nodiscard]] std::optional<std::string> unserved_definition_declaration(
    std::span<const definitions::DataSourceDefinition> definitions);

/// Returns the refusal for change notifications or media streams the section declares, or nothing.
[[nodiscard]] std::optional<std::string> unserved_section_declaration(const config::ServiceSection& section);

}  // namespace vorel::server::service_build
