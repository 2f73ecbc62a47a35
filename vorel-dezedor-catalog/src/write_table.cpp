#include <vorel/catalog/entity_set.hpp>

namespace vorel::catalog {

std::expected<WriteTable, std::string> EntitySet::write_table(WriteKind kind) const {
  if (auto refusal = write_refusal(kind)) return std::unexpected(std::move(*refusal));
  return WriteTable{name, database};
}

}  // namespace vorel::catalog
