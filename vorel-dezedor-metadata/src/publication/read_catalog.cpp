#include <vorel/metadata/read_catalog.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/platform/utf8_text.hpp>

#include "publication/catalog_join_steps.hpp"

namespace vorel::metadata {
namespace {

using catalog::EdmKind;
using catalog::EntitySet;

bool holds(const std::set<SetProperty>& pairs, std::string_view set, std::string_view property) {
  return pairs.contains(SetProperty(std::string(set), std::string(property)));
}

ir::SharedText database_of(const CatalogJoinFacts& facts, std::string_view set) {
  const auto found = facts.set_databases.find(set);
  return found == facts.set_databases.end() ? facts.default_database : found->second;
}

/// The first unqualified Core.Description with a text that is not blank.
std::optional<ir::SharedText> description_of(const CsdlProperty& property) {
  for (const auto& annotation : property.annotations) {
    if (annotation.term != "Core.Description" || annotation.qualifier ||
        annotation.value.kind != AnnotationValue::Kind::string) {
      continue;
    }
    if (platform::trim_unicode_space(annotation.value.text).empty()) continue;
    return ir::SharedText(annotation.value.text);
  }
  return std::nullopt;
}

void report_not_readable(DiagnosticList& diagnostics, std::string_view set, const CsdlProperty& property) {
  push_model_diagnostic_copy(diagnostics, set, property.name, ModelDiagnosticKind::not_readable, property.type);
}

void push_unique(std::vector<ir::SharedText>& names, const std::string& name) {
  if (!catalog::find_arc_str(names, name)) names.emplace_back(name);
}

void apply_virtual_source(EntitySet& set, const CatalogJoinFacts& facts, std::string_view name) {
  const auto source = facts.virtual_sources.find(name);
  if (source == facts.virtual_sources.end()) return;
  set.database = source->second;
  const auto writes = facts.virtual_source_writes.find(name);
  if (writes == facts.virtual_source_writes.end() ||
      !(writes->second.add || writes->second.update || writes->second.remove)) {
    set.read_only_reason = fmt::format("`{}` is a virtual source and is read-only", name);
    return;
  }
  const auto refuse = [&](catalog::WriteKind kind, std::string_view function) {
    set.write_refusals.push_back(catalog::WriteRefusal{
        kind, fmt::format("`{}` is a virtual source whose script declares no `{}` function: that write is not available",
                          name, function)});
  };
  if (!writes->second.add) refuse(catalog::WriteKind::insert, "add");
  if (!writes->second.update) refuse(catalog::WriteKind::update, "update");
  if (!writes->second.remove) refuse(catalog::WriteKind::remove, "remove");
}

/// Builds the set of an entity type; nothing when a key property could not be carried.
std::optional<EntitySet> entity_set_of(const CsdlSchema& schema, const CsdlEntityType& type,
                                       const std::map<std::string, const CsdlEntityType*, std::less<>>& types,
                                       const CatalogJoinFacts& facts, const UnionMemberMap& unions,
                                       DiagnosticList& diagnostics) {
  const std::string& name = type.name;
  EntitySet set = EntitySet::make(ir::SharedText(name), database_of(facts, name));
  apply_virtual_source(set, facts, name);
  if (!facts.etag_opt_out.contains(name) && facts.native_etag_sets.contains(name)) {
    set.etag.kind = catalog::EtagMode::Kind::native;
  }
  if (const auto record = facts.optional_on_create.find(name); record != facts.optional_on_create.end()) {
    set.optional_on_create = record->second;
  }
  set.write_flags = catalog::WriteFlags{facts.updates_without_read.contains(name),
                                        facts.deletes_without_read.contains(name), facts.caller_keys.contains(name),
                                        facts.write_check_sets.contains(name)};

  std::set<std::string, std::less<>> readable;
  for (const auto& property : type.properties) {
    const bool is_key = std::ranges::find(type.key, property.name) != type.key.end();
    const bool string_list = property.collection && property.type == "Edm.String" && !is_key &&
                             holds(facts.string_list_columns, name, property.name);
    auto edm_type = resolve_property_type(schema, property.type);
    if (!edm_type || (property.collection && !string_list)) {
      if (!holds(facts.unreadable_columns, name, property.name)) report_not_readable(diagnostics, name, property);
      continue;
    }
    if (edm_type->kind == EdmKind::decimal && !holds(facts.unconstrained_decimals, name, property.name)) {
      if (property.precision && *property.precision < 256) edm_type->precision = std::uint8_t(*property.precision);
      if (property.scale && *property.scale < 256) edm_type->scale = std::uint8_t(*property.scale);
    }
    readable.insert(property.name);
    if (string_list) {
      const bool required = std::ranges::any_of(
          property.annotations, [](const CsdlAnnotation& annotation) { return annotation.term == "VorelData.Required"; });
      if (!required) set.optional_on_create.emplace_back(property.name);
      push_unique(set.string_list_first, property.name);
      push_unique(set.string_list_second, property.name);
    }
    set.properties.push_back(catalog::CatalogProperty{ir::SharedText(property.name), description_of(property),
                                                      *edm_type, string_list, property.nullable});
    if (is_key) set.keys.emplace_back(property.name);
  }
  if (set.keys.size() < type.key.size()) return std::nullopt;

  apply_collations(set, facts, unions, name, type.properties);
  add_navigations(set, type, types, readable, facts.namespace_name + ".", diagnostics);
  add_hierarchies(set, type, diagnostics);
  return set;
}

/// Builds the keyless set a set function publishes; nothing without its row type.
std::optional<EntitySet> keyless_set_of(const CsdlSchema& schema, const CsdlSetFunction& function,
                                        const CatalogJoinFacts& facts, const UnionMemberMap& unions,
                                        DiagnosticList& diagnostics) {
  const std::string_view row_type_name = [&] {
    const std::string_view qualified = function.entity_type;
    const auto dot = qualified.rfind('.');
    return dot == std::string_view::npos ? qualified : qualified.substr(dot + 1);
  }();
  const auto row_type = std::ranges::find(schema.complex_types, row_type_name, &CsdlComplexType::name);
  if (row_type == schema.complex_types.end()) return std::nullopt;

  EntitySet set = EntitySet::make(ir::SharedText(function.name), database_of(facts, function.name));
  for (const auto& property : row_type->properties) {
    const auto edm_type = resolve_property_type(schema, property.type);
    if (!edm_type || property.collection) {
      report_not_readable(diagnostics, function.name, property);
      continue;
    }
    set.properties.push_back(catalog::CatalogProperty{ir::SharedText(property.name), description_of(property),
                                                      *edm_type, false, property.nullable});
  }
  apply_collations(set, facts, unions, function.name, row_type->properties);
  return set;
}

}  // namespace

catalog::ServiceCatalog read_catalog(const CsdlSchema& schema, const CatalogJoinFacts& facts,
                                     const UnionMemberMap& unions, DiagnosticList& diagnostics) {
  std::map<std::string, const CsdlEntityType*, std::less<>> types;
  for (const auto& type : schema.entity_types) types.insert_or_assign(type.name, &type);

  catalog::ServiceCatalog result;
  for (const auto& type : schema.entity_types) {
    if (type.key.empty()) continue;
    if (auto set = entity_set_of(schema, type, types, facts, unions, diagnostics)) {
      result = std::move(result).with_set(std::move(*set));
    }
  }
  for (const auto& function : schema.set_functions) {
    if (auto set = keyless_set_of(schema, function, facts, unions, diagnostics)) {
      result = std::move(result).with_set(std::move(*set));
    }
  }
  for (const auto& [union_name, members] : unions) {
    const auto* base = catalog::find_entity_set_by_name(result.sets(), union_name);
    if (base == nullptr) continue;
    const bool complete = std::ranges::all_of(members, [&](const catalog::UnionMember& member) {
      return catalog::find_entity_set_by_name(result.sets(), member.set.view()) != nullptr;
    });
    if (!complete) continue;
    EntitySet union_set = *base;
    union_set.union_members = members;
    result = std::move(result).with_set(std::move(union_set));
  }
  return result;
}

}  // namespace vorel::metadata
