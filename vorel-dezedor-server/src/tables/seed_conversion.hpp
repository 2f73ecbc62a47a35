#pragma once
// Seed rows of one database turned into typed rows of its tables, one value per column in the
// table layout's order.
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <vorel/backend/table_layout.hpp>

#include "config_files/json_files.hpp"
#include "tables/table_description.hpp"

namespace vorel::server::tables {

/// Which service seeds each table of a database; a table takes seed rows from one set only.
using SeededTables = std::map<backend::TableKey, std::string>;

/// Converts one service's seed rows for a database into `seed`, recording every seeded table in
/// `seeded`. Refuses a set the service lacks or stores elsewhere, a table another set already
/// seeds, a member that names no property, and a value its property's type refuses, naming the
/// set, the row (from 0) and the property.
[[nodiscard]] std::expected<void, std::string> convert_service_seed(
    std::string_view service, const std::vector<catalog::EntitySet>& sets,
    std::span<const TableDescription* const> tables, std::span<const backend::TableLayout> layouts, bool has_schemas,
    const SeedFile& input, backend::TableSeed& seed, SeededTables& seeded);

}  // namespace vorel::server::tables
