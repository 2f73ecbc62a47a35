#pragma once
// What database supervision does around the collations it learns of a service's text fields
// before it asks for a rebuild, and the texts of its reports.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service_build/prepared_service.hpp"

namespace vorel::server::service_build {

/// One learned collation: (entity set name, field name) and the collation's name.
struct LearnedCollation {
  std::string set;
  std::string field;
  std::string collation;
};

/// Adds `learned` to the service's learned collations under its mutex, a later entry for a field
/// replacing the earlier one; returns whether the map changed.
[[nodiscard]] bool add_learned_collations(const PreparedService& prepared, std::span<const LearnedCollation> learned);

/// Returns "<set>.<field>" for every pair, in order, that `collations` has no entry for.
[[nodiscard]] std::vector<std::string> uncovered_text_fields(
    std::span<const std::pair<std::string, std::string>> fields, const LearnedCollations& collations);

/// Returns, in order, a copy of every pair whose first text is one of `names` (byte for byte).
[[nodiscard]] std::vector<std::pair<std::string, std::string>> matching_pairs(
    std::span<const std::pair<std::string, std::string>> pairs, std::span<const std::string> names);

/// Returns "cleanup_lookup could not run: <error>".
[[nodiscard]] std::string cleanup_lookup_failure(std::string_view error);

}  // namespace vorel::server::service_build
