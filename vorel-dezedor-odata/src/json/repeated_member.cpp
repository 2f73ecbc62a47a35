#include "json/repeated_member.hpp"

#include <string_view>
#include <unordered_set>

#include <fmt/format.h>
#include <vorel/odata_query/criteria.hpp>

namespace vorel::odata {
namespace {

std::string below(const std::string& pointer, std::string_view name) {
  std::string out = pointer;
  odata_query::push_path_segment(out, name);
  return out;
}

}  // namespace

std::optional<std::string> repeated_member(const platform::Json& value, const std::string& pointer) {
  if (const auto* object = value.if_object()) {
    std::unordered_set<std::string_view> seen;
    for (const auto& member : *object) {
      if (!seen.insert(member.name).second) return below(pointer, member.name);
    }
    for (const auto& member : *object) {
      if (auto found = repeated_member(member.value, below(pointer, member.name))) return found;
    }
  } else if (const auto* array = value.if_array()) {
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (auto found = repeated_member((*array)[i], fmt::format("{}/{}", pointer, i))) return found;
    }
  }
  return std::nullopt;
}

}  // namespace vorel::odata
