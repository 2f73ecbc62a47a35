#include <vorel/residual/mem_write.hpp>

#include <algorithm>

#include <fmt/format.h>

namespace vorel::residual {

Result<const MemTable*> WriteRun::table_for_read(const ir::SourceRef& target) const {
  const auto found = working_.find(target);
  if (found == working_.end()) {
    return std::unexpected(Error::evaluation(fmt::format("unknown entity set {}", source_text(target))));
  }
  return found->second.get();
}

Result<MemTable*> WriteRun::table_for_write(const ir::SourceRef& target) {
  if (const auto owned = owned_.find(target); owned != owned_.end()) return owned->second.get();
  const auto found = working_.find(target);
  if (found == working_.end()) {
    return std::unexpected(Error::evaluation(fmt::format("unknown entity set {}", source_text(target))));
  }
  // The copy shares the rows until the first change through rows_mut().
  auto copy = std::make_shared<MemTable>(*found->second);
  found->second = copy;
  owned_.emplace(target, copy);
  return copy.get();
}

void WriteRun::note_written(const ir::SourceRef& target) {
  const bool known = std::any_of(written_.begin(), written_.end(), [&](const ir::SourceRef& name) {
    return name.set.view() == target.set.view() && name.database.view() == target.database.view();
  });
  if (!known) written_.push_back(target);
}

}  // namespace vorel::residual
