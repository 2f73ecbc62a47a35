#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/catalog/fwd.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/odata/bound_operation.hpp>

namespace vorel::odata {

/// The sets, navigations, bound operation and property that a path touches.
struct PathFacts {
  std::vector<std::string> sets;  // the root set, then each navigation's target
  std::vector<ir::SharedText> navigations;
  std::optional<BoundOperation> operation;
  std::optional<std::string> property;
  bool collection = false;  // the root set as a collection: nothing or "$count" after it
  bool keyed = false;
};

/// Collects the facts of raw path segments; never fails: what cannot be placed ends the walk.
/// With `set`, the segments follow one entity of that set.
[[nodiscard]] PathFacts resolve_path(const std::vector<std::string_view>& segments,
                                     const catalog::ServiceCatalog& catalog,
                                     std::optional<std::string_view> set = std::nullopt);

}  // namespace vorel::odata
