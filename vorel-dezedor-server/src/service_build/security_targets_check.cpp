#include "service_build/security_targets_check.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <vorel/catalog/entity_set.hpp>

namespace vorel::server::service_build {

std::optional<std::string> check_security_targets(const config::SecuritySection& security,
                                                  std::span<const catalog::EntitySet> sets) {
  for (const auto& [name, access] : security.sets) {
    const auto set = std::ranges::find_if(sets, [&](const catalog::EntitySet& s) { return s.name == name; });
    if (set == sets.end() || set->unaddressable) {
      return fmt::format("security: `{}` is not an entity set of the service", name);
    }
    for (const auto& [operation, grant] : access.operations) {
      const bool declared = std::ranges::any_of(
          set->bindings, [&](const catalog::OperationBinding& binding) { return binding.name == operation; });
      if (!declared) return fmt::format("security.{}.operations: `{}` is not an operation the set declares", name, operation);
    }
  }
  return std::nullopt;
}

}  // namespace vorel::server::service_build
