#include "service_build/unserved_declarations.hpp"

#include <string_view>

#include <fmt/format.h>

#include "service_build/virtual_source_names.hpp"

namespace vorel::server::service_build {
namespace {

struct UnservedKey {
  std::string_view key;
  std::string_view what;
};

// Each of these keys needs the script host or the operation bindings, which this server lacks.
constexpr UnservedKey unserved_keys[] = {
    {"script", "a `script:` block needs the script host"},
    {"handler", "a `handler:` needs the script host"},
    {"operations", "`operations` need operation bindings"},
};

}  // namespace

std::optional<std::string> unserved_definition_declaration(std::span<const definitions::DataSourceDefinition> definitions) {
  for (const definitions::DataSourceDefinition& definition : definitions) {
    if (is_virtual_definition(definition.object)) {
      return fmt::format("DataSource `{}`: virtual sources (`serverType: virtual`) are not served by this build",
                         definition.id);
    }
    for (const auto& [key, what] : unserved_keys) {
      const platform::Json* value = definition.object.find(key);
      if (value == nullptr || value->is_null()) continue;
      return fmt::format("DataSource `{}`: {}, which this build does not have", definition.id, what);
    }
  }
  return std::nullopt;
}

std::optional<std::string> unserved_section_declaration(const config::ServiceSection& section) {
  if (section.change_notifications) {
    return std::string("change_notifications: change tracking is not served by this build");
  }
  if (!section.streams.empty()) {
    return fmt::format("streams.{}: media streams are not served by this build", section.streams.begin()->first);
  }
  return std::nullopt;
}

}  // namespace vorel::server::service_build
