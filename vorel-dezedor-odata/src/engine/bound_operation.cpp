#include <vorel/odata/bound_operation.hpp>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/catalog/set_operations.hpp>
#include <vorel/odata/path_scan.hpp>

namespace vorel::odata {

std::optional<BoundOperation> find_bound_operation(const catalog::ServiceCatalog& catalog,
                                                   const catalog::EntitySet& set, std::string_view segment,
                                                   bool keyed) {
  const auto call = parse_qualified_call(segment);
  if (!call) return std::nullopt;
  const auto operations = catalog::set_operations(catalog.sets(), set);
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const auto& operation = operations[i];
    if (operation.name != call->name || operation.entity_bound != keyed) continue;
    if (operation.own_namespace && call->namespace_ != catalog::own_namespace &&
        call->namespace_ != catalog::own_namespace_alias) {
      continue;
    }
    BoundOperation found{.index = i, .name = operation.name, .function = operation.function,
                         .entity_bound = operation.entity_bound};
    if (call->arguments) found.arguments = std::string(*call->arguments);
    return found;
  }
  return std::nullopt;
}

}  // namespace vorel::odata
