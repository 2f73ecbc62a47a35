#include <vorel/backend/table_layout.hpp>

#include <algorithm>

namespace vorel::backend {

const TableLayout* find_table_layout(std::span<const TableLayout> layouts, const std::optional<std::string>& schema,
                                     std::string_view name) {
  for (const TableLayout& layout : layouts) {
    if (layout.name == name && layout.schema == schema) return &layout;
  }
  return nullptr;
}

bool table_layouts_equal(std::span<const TableLayout> first, std::span<const TableLayout> second) {
  return std::ranges::equal(first, second);
}

}  // namespace vorel::backend
