#pragma once
// What a navigation the model build could not make does to a service. In a YAML definition a
// foreign key whose types do not match refuses the service; in a .ds.xml definition the
// navigation is only dropped with a warning, unless a rule needs it.
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <vorel/definitions/definition_set.hpp>

#include "service_build/model_outcome.hpp"

namespace vorel::server::service_build {

/// Returns the warnings of the navigations dropped from .ds.xml definitions, or the first refusal:
/// a foreign-key type mismatch in another definition, then a conflict of a .ds.xml definition.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> report_dropped_navigations(
    const definitions::DefinitionSet& set, std::span<const ModelDiagnostic> diagnostics,
    std::span<const DroppedNavigation> dropped, std::span<const NavigationConflict> conflicts);

/// True when a dropped navigation belongs to a .ds.xml definition, so its conflicts are worth asking for.
[[nodiscard]] bool needs_navigation_conflicts(const definitions::DefinitionSet& set, std::span<const DroppedNavigation> dropped);

}  // namespace vorel::server::service_build
