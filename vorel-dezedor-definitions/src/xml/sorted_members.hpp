#pragma once
// Collecting the members of an object that is built element by element and sorted by name at
// the end: a document may hold many thousands of attributes or entries, and looking each name
// up in the object as it grows would take time quadratic in their number.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <vorel/platform/json.hpp>

namespace vorel::definitions {

/// Members by name; setting a name again replaces its value, as `JsonObject::set` does.
using SortedMembers = std::map<std::string, platform::Json>;

/// Returns the object holding `members` in ascending byte order of their names.
[[nodiscard]] inline platform::Json object_of(SortedMembers members) {
  std::vector<platform::JsonMember> list;
  list.reserve(members.size());
  for (auto& [name, value] : members) list.push_back({name, std::move(value)});
  return platform::Json(platform::JsonObject(std::move(list)));
}

}  // namespace vorel::definitions
