#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/csdl.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/identifier.hpp>

#include "build/link_tables.hpp"
#include "build/publication_stages.hpp"

namespace vorel::metadata {
namespace {

using RenameMap = std::map<std::string, std::string, std::less<>>;

void rename_in_place(std::string& text, const RenameMap& renames) {
  if (const auto found = renames.find(text); found != renames.end()) text = found->second;
}

}  // namespace

void prune_link_tables(CsdlDocument& document, const BuildContext& context, const std::vector<Link>& links) {
  if (links.empty()) return;
  std::set<std::string, std::less<>> names;
  std::set<std::string, std::less<>> qualified;
  for (const Link& link : links) {
    names.insert(link.name);
    qualified.insert(fmt::format("{}.{}", context.settings.namespace_name, link.name));
  }
  CsdlSchema& schema = document.schema;
  std::erase_if(schema.entity_types, [&](const CsdlEntityType& type) { return names.contains(type.name); });
  std::erase_if(schema.operations, [&](const CsdlOperation& operation) {
    return operation.binding && qualified.contains(operation.binding->type);
  });
  if (schema.entity_container) {
    std::erase_if(schema.entity_container->entity_sets, [&](const CsdlEntitySet& set) { return names.contains(set.name); });
  }
}

void apply_type_names(CsdlDocument& document, BuildContext& context) {
  CsdlSchema& schema = document.schema;
  std::set<std::string, std::less<>> taken;
  for (const CsdlEntityType& type : schema.entity_types) taken.insert(type.name);
  for (const CsdlComplexType& type : schema.complex_types) taken.insert(type.name);
  RenameMap renames;
  std::set<std::string, std::less<>> given;
  for (const CsdlEntityType& type : schema.entity_types) {
    const auto definition = context.published_definitions.find(type.name);
    if (definition == context.published_definitions.end()) continue;
    const std::string* type_name = text_member(definition->second, "typeName");
    if (type_name == nullptr || type_name->empty() || *type_name == type.name) continue;
    if (!is_simple_identifier(*type_name) || taken.contains(*type_name) || given.contains(*type_name)) {
      push_model_diagnostic(context.diagnostics, type.name, std::nullopt, ModelDiagnosticKind::invalid_identifier,
                            fmt::format("typeName `{}` is not a free simple identifier", *type_name));
      continue;
    }
    renames.emplace(type.name, *type_name);
    given.insert(*type_name);
  }
  if (renames.empty()) return;
  RenameMap qualified;
  for (const auto& [old_name, new_name] : renames) {
    qualified.emplace(fmt::format("{}.{}", context.settings.namespace_name, old_name),
                      fmt::format("{}.{}", context.settings.namespace_name, new_name));
  }
  for (CsdlEntityType& type : schema.entity_types) {
    rename_in_place(type.name, renames);
    for (CsdlNavigationProperty& navigation : type.navigation_properties) rename_in_place(navigation.type, qualified);
  }
  if (schema.entity_container) {
    for (CsdlEntitySet& set : schema.entity_container->entity_sets) rename_in_place(set.entity_type, qualified);
  }
  for (CsdlOperation& operation : schema.operations) {
    if (operation.binding) rename_in_place(operation.binding->type, qualified);
    for (CsdlParameter& parameter : operation.parameters) rename_in_place(parameter.type, qualified);
    if (operation.return_type) rename_in_place(operation.return_type->type, qualified);
  }
}

}  // namespace vorel::metadata
