#pragma once
// The collations a database's catalog gives the text fields that neither their definition nor
// their database declares one for.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/backend/catalog_match.hpp>

#include "service_build/learned_collations.hpp"
#include "tables/table_description.hpp"

namespace vorel::server {

struct FieldCollations {
  std::vector<service_build::LearnedCollation> learned;  // what the catalog gave
  std::vector<std::string> uncovered;                    // "<set>.<field>" of those that got none, in order
};

/// For each text field without a declared collation of the sets the service stores on `database`:
/// its column's collation in `catalog` (none when that is the empty text), else the catalog's
/// default collation when it gives a non-empty one. Without a catalog every such field gets none.
[[nodiscard]] FieldCollations resolve_field_collations(const tables::ServiceStorage& storage, std::string_view database,
                                                       std::span<const std::string> stored_sets,
                                                       const backend::IntrospectedCatalog* catalog);

}  // namespace vorel::server
