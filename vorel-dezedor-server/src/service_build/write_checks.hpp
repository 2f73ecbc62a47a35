#pragma once
// The build's checks of write settings against the write-concurrency table: script inserts need
// transactions, declared `concurrency` fits only stores without them, and the write groups of
// the sets whose stores run transactions.
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>

#include <vorel/catalog/fwd.hpp>
#include <vorel/config/service_section.hpp>

#include "service_build/definition_queries.hpp"
#include "service_build/write_concurrency.hpp"

namespace vorel::server::service_build {

/// Refuses the first set (name order) granted `scriptInserts` whose store runs no transactions:
/// "security.<set>.scriptInserts requires a transaction-capable store".
[[nodiscard]] std::expected<void, std::string> check_script_inserts(const config::SecuritySection& security,
                                                                    const WriteConcurrencyTable& table);

/// Returns the write group ("g1", "g2", ...) of each published set whose record carries a
/// transactional marker; groups follow the byte order of the sets' database names.
[[nodiscard]] std::map<std::string, std::string> assign_write_groups(std::span<const catalog::EntitySet> sets,
                                                                     const WriteConcurrencyTable& table);

/// Checks each declared `concurrency` (DataSource name order) against the set's record;
/// `virtual_sources` names the DataSources served by a script or a registered handler.
[[nodiscard]] std::expected<void, std::string> check_declared_concurrency(
    const std::map<std::string, service_build::ConcurrencyMode>& modes, const WriteConcurrencyTable& table,
    const std::set<std::string>& virtual_sources);

}  // namespace vorel::server::service_build
