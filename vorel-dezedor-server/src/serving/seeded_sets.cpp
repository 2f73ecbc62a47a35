#include "serving/seeded_sets.hpp"

#include <fmt/format.h>

#include "serving/services.hpp"
#include "text/debug_text.hpp"

namespace vorel::server {

bool connection_unverified(DatabaseState& state) {
  std::lock_guard lock(state.mutex);
  return state.opened != nullptr && state.opened->connection_unverified();
}

SeededSets service_seeded_sets(const std::vector<ServiceDatabaseSets>& databases) {
  SeededSets seeded;
  for (const ServiceDatabaseSets& database : databases) {
    if (!database.database) continue;
    std::shared_ptr<const SeedRecord> record;
    bool schema_qualified = false;
    {
      std::lock_guard lock(database.database->mutex);
      record = database.database->seed_record;
      schema_qualified = database.database->schema_qualified;
    }
    if (!record) continue;
    for (const StoredSet& set : database.sets) {
      // A database that does not name tables by schema seeded the bare table name.
      const SeedTableKey key{.schema = schema_qualified ? set.schema : std::nullopt, .name = set.table};
      if (const auto found = record->counts.find(key); found != record->counts.end()) {
        seeded.insert_or_assign(set.entity_set, found->second);
      }
    }
  }
  return seeded;
}

SeededSets all_seeded_sets(const std::vector<ServiceEntry>& services) {
  SeededSets seeded;
  for (const ServiceEntry& service : services) {
    for (auto& [name, count] : service_seeded_sets(service.database_sets)) seeded.insert_or_assign(name, count);
  }
  return seeded;
}

std::string seeded_debug_text(const SeededSets& seeded) {
  std::string text = "{";
  for (const auto& [name, count] : seeded) {
    if (text.size() > 1) text += ", ";
    text += fmt::format("{}: {}", debug_quoted(name), count);
  }
  return text + "}";
}

}  // namespace vorel::server
