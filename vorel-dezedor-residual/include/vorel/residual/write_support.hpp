#pragma once
// Small steps of the in-memory writes that live beside the row operators.
#include <cstddef>
#include <span>
#include <vector>

#include <vorel/ir/plan_node.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/mem_store.hpp>

namespace vorel::residual {

/// Returns the map's table of that name made private to the map: the map gets its own copy (the
/// columns copied, the rows shared until they are changed), so holders of the old table keep
/// seeing it unchanged. "unknown entity set {}" when the map has no such table.
[[nodiscard]] Result<MemTable*> table_for_write(TableMap& tables, const ir::SourceRef& name);

/// Returns the position of each column an Upsert names, in order; "no column `{}`" (internal, at
/// the Upsert node) for a name the table lacks.
[[nodiscard]] Result<std::vector<std::size_t>> upsert_key_positions(std::span<const ir::KeyField> keys,
                                                                   const MemTable& table, ir::PlanId node);

}  // namespace vorel::residual
