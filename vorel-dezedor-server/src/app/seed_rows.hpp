#pragma once
// Seed rows grouped by the database that stores each seeded set.
#include <expected>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config_files/json_files.hpp"

namespace vorel::server {

/// (database, service) -> entity set -> rows, every map in byte order.
using SeedRows = std::map<std::pair<std::string, std::string>, SeedFile>;

/// What the seed step needs of one built service.
struct SeedPlacementView {
  std::string service;
  std::map<std::string, std::set<std::string>> stored_sets;  // database -> sets stored there
  std::set<std::string> entity_sets;                         // every set of the service's catalog
};

/// Puts each set of `seed` under the first database (by name) that stores it, or refuses a set
/// that no database stores ("is not stored in a table") or that the service lacks.
[[nodiscard]] std::expected<void, std::string> place_seed_rows(const SeedPlacementView& service, SeedFile seed,
                                                               SeedRows& rows);

}  // namespace vorel::server
