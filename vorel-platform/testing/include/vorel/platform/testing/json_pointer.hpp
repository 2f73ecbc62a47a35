#pragma once
// Follows a JSON pointer through a parsed document, for fuzz targets and tests that check that an
// error's pointer names something the body really holds.
#include <algorithm>
#include <string>
#include <string_view>

#include <vorel/platform/json.hpp>

namespace vorel::platform::testing {

/// The value `pointer` ("/orderBy/0/field", with ~0 and ~1 escapes) names inside `root`; nullptr
/// when a step is missing or an array index is not a plain number.
inline const Json* resolve_json_pointer(const Json& root, std::string_view pointer) {
  const Json* at = &root;
  while (!pointer.empty()) {
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    const std::size_t end = std::min(pointer.find('/'), pointer.size());
    std::string token;
    for (std::size_t i = 0; i < end; ++i) {
      if (pointer[i] == '~' && i + 1 < end && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
        token += pointer[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        token += pointer[i];
      }
    }
    pointer.remove_prefix(end);
    if (const auto* array = at->if_array()) {
      if (token.empty() || token.size() > 9 || token.find_first_not_of("0123456789") != std::string::npos) return nullptr;
      const std::size_t index = std::stoul(token);
      if (index >= array->size()) return nullptr;
      at = &(*array)[index];
    } else {
      at = at->find(token);
      if (at == nullptr) return nullptr;
    }
  }
  return at;
}

}  // namespace vorel::platform::testing
