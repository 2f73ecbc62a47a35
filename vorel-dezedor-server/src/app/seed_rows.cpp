#include "app/seed_rows.hpp"

#include <fmt/format.h>

namespace vorel::server {

std::expected<void, std::string> place_seed_rows(const SeedPlacementView& service, SeedFile seed, SeedRows& rows) {
  for (auto& [set, set_rows] : seed) {
    const std::string* database = nullptr;
    for (const auto& [name, sets] : service.stored_sets) {
      if (sets.contains(set)) {
        database = &name;
        break;
      }
    }
    if (database == nullptr) {
      if (service.entity_sets.contains(set)) {
        return std::unexpected(fmt::format("services.{}.seed: `{}` is not stored in a table", service.service, set));
      }
      return std::unexpected(
          fmt::format("services.{}.seed: `{}` is not an entity set of the service", service.service, set));
    }
    rows[{*database, service.service}][set] = std::move(set_rows);
  }
  return {};
}

}  // namespace vorel::server
