#pragma once
// The first step of a model build: the service's definition objects keyed by ID, with their
// `inheritsFrom` chains merged.
#include <set>
#include <span>
#include <string>

#include <vorel/metadata/definition_set.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

struct BuiltDefinitionSet {
  DefinitionSet definitions;
  std::set<std::string> missing_parents;  // `inheritsFrom` texts that name no definition of the set
};

/// Keys every object by its text `ID` (or, without `ID`, its text `id`), a later one replacing
/// an earlier one, and merges each definition with its `inheritsFrom` chain: the parent's keys
/// first, the child's written over them; `fields` merge by name, new fields appended. A merged
/// definition always has `fields` and its key as `ID`, without `id`; the others stay as written.
[[nodiscard]] BuiltDefinitionSet build_definition_set(std::span<const platform::Json> definitions);

/// Returns a copy of a definition without `constructor` and with `id` moved to `ID`; a value
/// that is not an object gives an empty object.
[[nodiscard]] platform::Json normalised_definition(const platform::Json& definition);

}  // namespace vorel::metadata
