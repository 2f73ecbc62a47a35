#include "service_build/dropped_navigations.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "service_build/definition_queries.hpp"

namespace vorel::server::service_build {
namespace {

std::string file_prefix(const definitions::DefinitionSet& set, const std::string& data_source) {
  const auto source = set.sources.find(data_source);
  return source == set.sources.end() ? std::string() : fmt::format("{}: ", source->second.string());
}

bool is_xml(const definitions::DefinitionSet& set, const std::string& data_source) {
  return definition_is_xml(set.sources, data_source);
}

std::string foreign_key_text(const definitions::DefinitionSet& set, const std::string& data_source, const std::string& field_name) {
  const auto definition = std::ranges::find(set.definitions, data_source, &definitions::DataSourceDefinition::id);
  if (definition == set.definitions.end()) return "?";
  const auto field = std::ranges::find(definition->fields, field_name, &definitions::TypedField::name);
  if (field == definition->fields.end()) return "?";
  const platform::Json* foreign_key = field->object.find("foreignKey");
  const std::string* text = foreign_key ? foreign_key->if_string() : nullptr;
  return text ? *text : "?";
}

std::string rule_lines(const std::vector<metadata::NavigationRuleEntry>& rules) {
  std::string lines;
  for (const metadata::NavigationRuleEntry& rule : rules) {
    if (!lines.empty()) lines += '\n';
    lines += fmt::format("  `{}`: {} ({})", rule.first, rule.second, rule.third);
  }
  return lines;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> report_dropped_navigations(
    const definitions::DefinitionSet& set, std::span<const ModelDiagnostic> diagnostics,
    std::span<const DroppedNavigation> dropped, std::span<const NavigationConflict> conflicts) {
  for (const ModelDiagnostic& diagnostic : diagnostics) {
    if (diagnostic.kind != ModelDiagnosticKind::foreign_key_type_mismatch || is_xml(set, diagnostic.data_source)) {
      continue;
    }
    const std::string field = diagnostic.field.value_or("?");
    return std::unexpected(fmt::format(
        "{}DataSource `{}`, field `{}`: foreignKey `{}` relates {}; the navigation it makes could not be followed",
        file_prefix(set, diagnostic.data_source), diagnostic.data_source, field,
        foreign_key_text(set, diagnostic.data_source, field), diagnostic.message));
  }
  for (const NavigationConflict& conflict : conflicts) {
    if (!is_xml(set, conflict.data_source)) continue;
    return std::unexpected(fmt::format(
        "{}DataSource `{}`: the navigation `{}` to `{}` is dropped, because {}; the rule(s) that need it cannot be "
        "enforced:\n{}",
        file_prefix(set, conflict.data_source), conflict.data_source, conflict.navigation, conflict.target,
        conflict.reason, rule_lines(conflict.rules)));
  }
  std::vector<std::string> warnings;
  for (const DroppedNavigation& navigation : dropped) {
    if (!is_xml(set, navigation.data_source)) continue;
    warnings.push_back(fmt::format("{}the navigation `{}` of `{}` to `{}` is dropped: {}",
                                   file_prefix(set, navigation.data_source), navigation.navigation,
                                   navigation.data_source, navigation.target, navigation.reason));
  }
  return warnings;
}

bool needs_navigation_conflicts(const definitions::DefinitionSet& set, std::span<const DroppedNavigation> dropped) {
  return std::ranges::any_of(dropped,
                             [&](const DroppedNavigation& navigation) { return is_xml(set, navigation.data_source); });
}

}  // namespace vorel::server::service_build
