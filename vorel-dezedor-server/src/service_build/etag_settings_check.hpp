#pragma once
// Refuses a service whose entity tags the database storing the set cannot compute, or whose
// tags would show a value to callers who may not read it.
#include <map>
#include <optional>
#include <span>
#include <string>

#include <vorel/catalog/fwd.hpp>
#include <vorel/definitions/definition.hpp>

#include "service_build/etag_support.hpp"

namespace vorel::server::service_build {

/// What the tag check reads besides the sets and definitions.
struct EtagCheckInputs {
  // The database and provider of each set (`model::set_database_handles`); sets stored nowhere
  // (virtual sources) have none.
  const std::map<std::string, service_build::SetDatabaseHandle>* stores = nullptr;
  const service_build::AccessPolicyViews* policies = nullptr;
  const service_build::ViewRestrictedProperties* view_restricted = nullptr;
  std::span<const service_build::CompiledRuleView> rules;
};

/// Checks the declared tag columns, then each set's resolved tag against its store and its
/// readers; returns the first refusal, or nothing.
[[nodiscard]] std::optional<std::string> check_etag_settings(std::span<const catalog::EntitySet> sets,
                                                             std::span<const definitions::DataSourceDefinition> definitions,
                                                             const EtagCheckInputs& inputs);

}  // namespace vorel::server::service_build
