#pragma once
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/catalog/fwd.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::catalog {

using ir::SharedText;

/// Returns a copy of the default value of the first entry of that property, or nothing.
[[nodiscard]] std::optional<ir::Value> find_column_default(
    const std::vector<std::pair<SharedText, ir::Value>>& column_defaults, std::string_view property);
/// Returns the kind of the first server-set entry of that property, or nothing.
[[nodiscard]] std::optional<ServerSetKind> find_server_set_kind(
    const std::vector<std::pair<SharedText, ServerSetKind>>& server_set_properties, std::string_view property) noexcept;
/// Returns the facts of the first entry of that property, or null; the list must outlive it.
[[nodiscard]] const ColumnFacts* column_facts_of(const std::vector<std::pair<SharedText, ColumnFacts>>& column_facts,
                                                 std::string_view property) noexcept;
/// Returns the properties a create may not set: the computed ones in order, then the
/// not-on-create ones that are not computed.
[[nodiscard]] std::vector<SharedText> non_insertable_properties(const EntitySet& set);

}  // namespace vorel::catalog
