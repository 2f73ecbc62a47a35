#pragma once
// The tables of one database as all its services publish them. Services may share a table; they
// must then describe it the same way, column for column.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/backend/table_layout.hpp>
#include <vorel/catalog/fwd.hpp>

#include "tables/table_description.hpp"

namespace vorel::server::tables {

/// Returns the column of one described property that has a column of its own.
[[nodiscard]] backend::ColumnLayout build_column_layout(const DescribedProperty& property, const catalog::EntitySet& set,
                                                        const ColumnFacetMaps* facets, const TableDescription& table);
/// The same, with the set's published property of that name looked up already (nullptr when the
/// set publishes none), for callers that build every column of a set.
[[nodiscard]] backend::ColumnLayout column_layout(const DescribedProperty& property, const catalog::EntitySet& set,
                                                  const catalog::CatalogProperty* found, const ColumnFacetMaps* facets);

/// Returns the database's tables in key order, or names the first difference between two
/// services (or two sets) that describe one table. `services` are in name order.
[[nodiscard]] std::expected<std::vector<backend::TableLayout>, std::string> collect_table_layouts(
    std::string_view database, bool has_schemas, std::span<const SharedServiceView> services);

}  // namespace vorel::server::tables
