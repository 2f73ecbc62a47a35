#pragma once
// Checks of a service's settings against its built model: generated record ids need an existing
// PostgreSQL table, script inserts need a stored set and sources that add, opted-out change
// tracking names published sets, and ownership under named issuers names its issuer property.
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include <vorel/catalog/fwd.hpp>
#include <vorel/config/config.hpp>
#include <vorel/config/virtual_source_capabilities.hpp>

#include "service_build/build_security_policy.hpp"

namespace vorel::server::service_build {

/// Refuses the first key of a set, virtual sets aside, that carries a generated record id
/// unless its database is one of `record_id_databases` (see `record_id_databases`): "`<set>.<key>`
/// uses a generated recordId and requires an existing PostgreSQL table with a record ID generator".
[[nodiscard]] std::optional<std::string> check_generated_record_ids(
    std::span<const catalog::EntitySet> sets, const std::map<std::string, std::string>& set_databases,
    const std::set<std::string>& virtual_sources, const std::set<std::string>& record_id_databases);

/// Refuses a set granted `scriptInserts` that is not stored in a database, or a named source
/// that is no set of the model or has no add handler.
[[nodiscard]] std::optional<std::string> check_script_insert_sources(
    const metadata::SecurityPolicy& policy, std::span<const catalog::EntitySet> sets,
    const std::map<std::string, std::string>& set_databases,
    const std::map<std::string, config::VirtualSourceRoles>& virtual_roles);

/// Refuses a `change_tracking_opt_out` name that is not a published set.
[[nodiscard]] std::optional<std::string> check_change_tracking_opt_out(const std::vector<std::string>& opt_out,
                                                                       std::span<const catalog::EntitySet> sets);

/// With named issuers configured, every owned set must name a text owner issuer property.
[[nodiscard]] std::optional<std::string> check_ownership_issuers(const metadata::SecurityPolicy& policy,
                                                                 std::span<const catalog::EntitySet> sets,
                                                                 bool named_issuers);

}  // namespace vorel::server::service_build
