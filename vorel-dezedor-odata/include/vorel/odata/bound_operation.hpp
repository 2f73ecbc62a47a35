#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/catalog/fwd.hpp>

namespace vorel::odata {

/// An operation bound to a set or to one of its entities, named by a path segment.
struct BoundOperation {
  std::size_t index = 0;                 // in the set's operation list (`catalog::set_operations`)
  std::string name;
  std::optional<std::string> arguments;  // the raw text inside the call's parentheses
  bool function = false;
  bool entity_bound = false;

  friend bool operator==(const BoundOperation&, const BoundOperation&) = default;
};

/// Finds the operation a raw segment calls (Namespace.Name or Namespace.Name(...)), bound to one
/// entity when `keyed`, else to the collection; the server's own operations take their own
/// namespace or its alias.
[[nodiscard]] std::optional<BoundOperation> find_bound_operation(const catalog::ServiceCatalog& catalog,
                                                                 const catalog::EntitySet& set,
                                                                 std::string_view segment, bool keyed);

}  // namespace vorel::odata
