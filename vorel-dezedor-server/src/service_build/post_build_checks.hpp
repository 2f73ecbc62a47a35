#pragma once
// Checks the service build makes around the model build: the definition objects it hands over,
// PostgreSQL text lists that cannot be stored as lists, and the report lines of the conditions
// and validators the server cannot enforce.
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/metadata/model_build.hpp>

#include "service_build/access_policy_view.hpp"
#include "service_build/backend_profile.hpp"
#include "service_build/definition_queries.hpp"

namespace vorel::server::service_build {

/// Returns a copy of each definition object, in load order.
[[nodiscard]] std::vector<platform::Json> definition_objects(std::span<const definitions::DataSourceDefinition> definitions);

/// Returns "DataSource `<id>`, field `<name>`: a text list must be a stored, non-key field; ..." for
/// the first text-list field that is not published as a list, is the target of a foreign key, owns
/// rows of a restricted set, or carries a member a list column cannot honour; else nothing.
[[nodiscard]] std::optional<std::string> check_text_lists(std::span<const definitions::DataSourceDefinition> definitions,
                                                          const TextListFields& text_lists,
                                                          const std::vector<catalog::EntitySet>& sets,
                                                          const AccessPolicyViews& policies);

/// Names the databases whose tables can generate `recordId` keys: they already exist (`setup:
/// existing`) and their backend generates such keys.
[[nodiscard]] std::set<std::string> record_id_databases(const std::map<std::string, config::DatabaseSection>& databases,
                                                        const std::map<std::string, BackendHandle>& providers);

/// A condition the server cannot enforce; without a field it is an operation binding's `requiresWhen`.
using UnenforceableCondition = metadata::UnenforceableCondition;
using UnenforceableValidator = metadata::UnenforceableValidator;

/// Returns one line per condition, each indented by two spaces.
[[nodiscard]] std::vector<std::string> condition_lines(std::span<const UnenforceableCondition> conditions);
/// Returns one line per validator, each indented by two spaces.
[[nodiscard]] std::vector<std::string> validator_lines(std::span<const UnenforceableValidator> validators);

}  // namespace vorel::server::service_build
