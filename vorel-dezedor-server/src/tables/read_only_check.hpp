#pragma once
// The refusal of anything that could write to a database configured `read_only: true`.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::catalog {
class EntitySet;
}  // namespace vorel::catalog

namespace vorel::server::tables {

/// One service that stores sets in the read-only database.
struct ReadOnlyServiceView {
  std::string name;
  const std::vector<catalog::EntitySet>* sets = nullptr;  // the catalog's sets, in catalog order
  bool seeds_or_reseeds = false;  // the service has a `seed`, or declares the reseed action
};

/// Returns why the database cannot be read-only: every set that accepts writes, else every
/// binding that writes, else `setup: recreate`, else the first service that seeds it.
[[nodiscard]] std::optional<std::string> check_read_only_database(std::string_view database, bool recreate,
                                                                  std::span<const ReadOnlyServiceView> services);

/// Returns `message` behind "databases.<name>: " unless it already names the database.
[[nodiscard]] std::string qualify_database_message(std::string_view database, std::string_view message);

}  // namespace vorel::server::tables
