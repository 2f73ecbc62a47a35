#include <vorel/residual/table_source.hpp>

#include <fmt/format.h>

namespace vorel::residual {

std::optional<ir::SetColumns> TableSource::entity_set(const ir::SourceRef& set) {
  const auto found = tables_->find(set);
  if (found == tables_->end()) return std::nullopt;
  ir::SetColumns out;
  for (const MemColumn& column : found->second->columns()) {
    out.columns.push_back(ir::ColumnDecl{column.type, column.collation, column.name, std::uint8_t(column.nullable)});
  }
  out.keys = found->second->key();
  return out;
}

Result<RowProvider::ScanRows> TableSource::scan_rows(const ir::SourceRef& source) {
  const auto found = tables_->find(source);
  if (found == tables_->end()) {
    return std::unexpected(Error::evaluation(fmt::format("unknown entity set {}", source_text(source))));
  }
  return ScanRows{found->second->rows(), false};
}

}  // namespace vorel::residual
