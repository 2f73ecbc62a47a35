#include <vorel/residual/write_support.hpp>

#include <fmt/format.h>

namespace vorel::residual {

Result<MemTable*> table_for_write(TableMap& tables, const ir::SourceRef& name) {
  const auto found = tables.find(name);
  if (found == tables.end()) return std::unexpected(Error::evaluation(fmt::format("unknown entity set {}", source_text(name))));
  // A fresh copy is cheap (its rows stay shared until changed) and never touches a table that a
  // snapshot may hold.
  auto own = std::make_shared<MemTable>(*found->second);
  MemTable* table = own.get();
  found->second = std::move(own);
  return table;
}

Result<std::vector<std::size_t>> upsert_key_positions(std::span<const ir::KeyField> keys, const MemTable& table,
                                                      ir::PlanId node) {
  std::vector<std::size_t> positions;
  positions.reserve(keys.size());
  const auto& columns = table.columns();
  for (const ir::KeyField& key : keys) {
    std::size_t position = 0;
    while (position < columns.size() && columns[position].name.view() != key.name.view()) ++position;
    if (position == columns.size()) {
      return std::unexpected(Error::internal(node, fmt::format("no column `{}`", key.name.view())));
    }
    positions.push_back(position);
  }
  return positions;
}

}  // namespace vorel::residual
