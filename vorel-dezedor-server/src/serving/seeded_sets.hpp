#pragma once
// What the start-up events report as seeded: entity set -> rows the set's table was seeded with.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serving/database_state.hpp"

namespace vorel::server {

struct ServiceEntry;
class ServiceDatabase;

/// Entity set name -> seeded row count, in byte order of the names.
using SeededSets = std::map<std::string, std::uint64_t>;

/// An entity set of a service and the table that stores it.
struct StoredSet {
  std::string entity_set;
  std::string table;
  std::optional<std::string> schema;
  std::optional<std::string> row_tag;  // the expression a synthesized tag is read from
};

/// One database of a service with the service's entity sets stored on it, and the gate through
/// which the service's engine reaches it.
struct ServiceDatabaseSets {
  std::shared_ptr<DatabaseState> database;
  std::vector<StoredSet> sets;
  std::shared_ptr<ServiceDatabase> gate;
};

/// Returns the seeded count of every set of `databases` whose table the database's set-up seeded.
[[nodiscard]] SeededSets service_seeded_sets(const std::vector<ServiceDatabaseSets>& databases);

/// Merges the seeded sets of every service; a name seeded in several keeps the last service's count.
[[nodiscard]] SeededSets all_seeded_sets(const std::vector<ServiceEntry>& services);

/// Renders a seeded-sets map as the events show it: {"Authors": 2, "Books": 3}.
[[nodiscard]] std::string seeded_debug_text(const SeededSets& seeded);

}  // namespace vorel::server
