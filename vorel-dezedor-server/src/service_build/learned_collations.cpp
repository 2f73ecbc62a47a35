#include "service_build/learned_collations.hpp"

#include <algorithm>
#include <mutex>

namespace vorel::server::service_build {

bool add_learned_collations(const PreparedService& prepared, std::span<const LearnedCollation> learned) {
  std::lock_guard lock(prepared.mutex);
  const LearnedCollations before = prepared.discovered_collations;
  for (const LearnedCollation& entry : learned) {
    prepared.discovered_collations.insert_or_assign({entry.set, entry.field}, entry.collation);
  }
  return prepared.discovered_collations != before;
}

std::vector<std::string> uncovered_text_fields(std::span<const std::pair<std::string, std::string>> fields,
                                               const LearnedCollations& collations) {
  std::vector<std::string> uncovered;
  for (const auto& field : fields) {
    if (!collations.contains(field)) uncovered.push_back(field.first + "." + field.second);
  }
  return uncovered;
}

std::vector<std::pair<std::string, std::string>> matching_pairs(
    std::span<const std::pair<std::string, std::string>> pairs, std::span<const std::string> names) {
  std::vector<std::pair<std::string, std::string>> matching;
  for (const auto& pair : pairs) {
    if (std::ranges::find(names, pair.first) != names.end()) matching.push_back(pair);
  }
  return matching;
}

std::string cleanup_lookup_failure(std::string_view error) {
  return "cleanup_lookup could not run: " + std::string(error);
}

}  // namespace vorel::server::service_build
