#pragma once
// Questions the service build asks of a loaded definition set before the model is built.
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <vorel/config/database_section.hpp>
#include <vorel/definitions/definition_set.hpp>

namespace vorel::server::service_build {

/// (DataSource id, field name) pairs, ordered by id, then name.
using TextListFields = std::set<std::pair<std::string, std::string>>;

/// Returns each configured database name in backticks, in name order.
[[nodiscard]] std::vector<std::string> quoted_database_names(const std::map<std::string, config::DatabaseSection>& databases);

/// Returns "DataSource `<id>`: name its `database` (several are configured: <names>), or set the service's `database`".
[[nodiscard]] std::string ambiguous_database_message(std::string_view id,
                                                     const std::map<std::string, config::DatabaseSection>& databases);

/// True when `id` was loaded from a file whose name ends in ".ds.xml" (exact case); false for an unknown id.
[[nodiscard]] bool definition_is_xml(const std::map<std::string, std::filesystem::path>& sources, std::string_view id);

/// Adds (id, name) for every field that is a list (`multiple` true, leniently) of text (`type`
/// "text", absent or not text). Only for definitions a PostgreSQL database serves.
void postgres_text_list_fields(TextListFields& fields, std::span<const definitions::TypedField> typed_fields,
                               std::string_view id);

enum class ConcurrencyMode : std::uint8_t { last_write_wins, guarded };

/// Reads every definition's `concurrency` into a map by id; definitions without one are left
/// out. Fails with "DataSource `<id>`: `concurrency: <value>` is not one of `lastWriteWins`, `guarded`".
[[nodiscard]] std::expected<std::map<std::string, ConcurrencyMode>, std::string> write_concurrency_modes(
    std::span<const definitions::DataSourceDefinition> definitions);

/// Returns the ids whose `concurrency` is "guarded", or the message of `write_concurrency_modes`.
[[nodiscard]] std::expected<std::set<std::string>, std::string> guarded_definitions(
    std::span<const definitions::DataSourceDefinition> definitions);

}  // namespace vorel::server::service_build
