#include "resolve/definition_checks.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <vorel/definitions/load_definitions.hpp>

namespace vorel::definitions {

std::optional<std::string> check_foreign_keys(const DefinitionSet& set) {
  for (const definitions::DataSourceDefinition& definition : set.definitions) {
    const auto source = set.sources.find(definition.id);
    // XML definitions may drop a navigation the build cannot make; YAML ones are held to their keys.
    if (source != set.sources.end() && is_xml_definition_name(source->second)) continue;
    const std::string prefix = source != set.sources.end() ? source->second.string() + ": " : std::string();
    for (const definitions::TypedField& field : definition.fields) {
      const platform::Json* key = field.object.find("foreignKey");
      if (key == nullptr || !key->is_string()) continue;
      const std::string& text = *key->if_string();
      const std::size_t dot = text.find('.');
      const std::string target_set = dot == std::string::npos ? definition.id : text.substr(0, dot);
      const std::string target_field = dot == std::string::npos ? text : text.substr(dot + 1);
      const auto target = std::find_if(set.definitions.begin(), set.definitions.end(),
                                       [&](const definitions::DataSourceDefinition& other) { return other.id == target_set; });
      if (target == set.definitions.end()) {
        return fmt::format(
            "{}DataSource `{}`, field `{}`: foreignKey `{}` names the DataSource `{}`, which the service does not "
            "have; the navigation `{}` would have no key",
            prefix, definition.id, field.name, text, target_set, field.name);
      }
      const bool has_field = std::any_of(target->fields.begin(), target->fields.end(),
                                         [&](const definitions::TypedField& other) { return other.name == target_field; });
      if (!has_field) {
        return fmt::format(
            "{}DataSource `{}`, field `{}`: foreignKey `{}` names `{}`, which is not a field of `{}`; the navigation "
            "`{}` would have no key",
            prefix, definition.id, field.name, text, target_field, target_set, field.name);
      }
    }
  }
  return std::nullopt;
}

}  // namespace vorel::definitions
