#include <vorel/metadata/build_rule_model.hpp>

#include <algorithm>
#include <array>
#include <cassert>

#include <fmt/format.h>

namespace vorel::metadata {
namespace {

using platform::Json;
using rules::RelationStep;
using rules::SharedText;

/// One navigation property as the JSON document declares it.
struct NavInfo {
  std::optional<std::string> via;  // the property of this entity that refers to the target
  std::string name;
  std::string target;  // simple name
  std::optional<std::string> partner;
  bool many = false;
  bool constrained = false;
};

std::string_view after_last_dot(std::string_view text) {
  const auto dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

const std::string* string_member(const Json& object, std::string_view name) {
  const Json* member = object.find(name);
  return member == nullptr ? nullptr : member->if_string();
}

bool is_true(const Json* value) { return value != nullptr && value->is_bool() && *value->as_bool(); }

std::optional<ir::ScalarType> scalar_of_edm_name(std::string_view name) {
  using ir::ScalarKind;
  constexpr std::array<std::pair<std::string_view, ScalarKind>, 12> names = {{
      {"Edm.String", ScalarKind::string},
      {"Edm.Boolean", ScalarKind::boolean},
      {"Edm.Int32", ScalarKind::int64},
      {"Edm.Int64", ScalarKind::int64},
      {"Edm.Double", ScalarKind::double_},
      {"Edm.Decimal", ScalarKind::decimal},
      {"Edm.Date", ScalarKind::date},
      {"Edm.TimeOfDay", ScalarKind::time_of_day},
      {"Edm.DateTimeOffset", ScalarKind::date_time_offset},
      {"Edm.Duration", ScalarKind::duration},
      {"Edm.Guid", ScalarKind::guid},
      {"Edm.Binary", ScalarKind::binary},
  }};
  for (const auto& [edm, kind] : names) {
    if (edm == name) return kind == ScalarKind::decimal ? ir::ScalarType::decimal(0, 0) : ir::ScalarType::of(kind);
  }
  return std::nullopt;
}

/// A type definition that stores an encoded key: Int64 or UInt128.
std::optional<ir::ScalarType> scalar_of_type_definition(const Json& document, std::string_view type) {
  const auto dot = type.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const Json* schema = document.find(type.substr(0, dot));
  const Json* definition = schema == nullptr ? nullptr : schema->find(type.substr(dot + 1));
  if (definition == nullptr || !definition->is_object()) return std::nullopt;
  const auto* kind = string_member(*definition, "$Kind");
  if (kind == nullptr || *kind != "TypeDefinition") return std::nullopt;
  const auto* stored = string_member(*definition, "@VorelData.StoredType");
  if (stored == nullptr) return std::nullopt;
  if (*stored == "Int64") return ir::ScalarType::of(ir::ScalarKind::int64);
  if (*stored == "UInt128") return ir::ScalarType::of(ir::ScalarKind::uint128);
  return std::nullopt;
}

std::optional<NavInfo> next_navigation_info(const CsdlSchema& schema, std::string_view entity, std::string_view name,
                                            const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* kind = string_member(value, "$Kind");
  const auto* type = string_member(value, "$Type");
  if (kind == nullptr || *kind != "NavigationProperty" || type == nullptr) return std::nullopt;
  NavInfo info;
  info.name = std::string(name);
  info.target = std::string(after_last_dot(*type));
  info.many = is_true(value.find("$Collection"));
  if (const auto* partner = string_member(value, "$Partner")) info.partner = *partner;
  std::optional<std::string_view> fallback;
  if (const Json* constraints = value.find("$ReferentialConstraint")) {
    if (const auto* members = constraints->if_object(); members != nullptr && !members->empty()) {
      info.constrained = true;
      fallback = members->begin()->name;
    }
  }
  if (!info.many) info.via = constraint_property_of(schema, entity, name, fallback);
  return info;
}

std::vector<NavInfo> navigation_infos(std::string_view entity, const Json& object, const CsdlSchema& schema) {
  std::vector<NavInfo> infos;
  for (const auto& member : *object.if_object()) {
    if (auto info = next_navigation_info(schema, entity, member.name, member.value)) infos.push_back(std::move(*info));
  }
  return infos;
}

void read_properties(rules::RuleModel& model, const Json& document, std::string_view entity, const Json& object) {
  std::vector<std::string_view> keys;
  if (const Json* key = object.find("$Key"); key != nullptr && key->is_array()) {
    for (const auto& element : *key->if_array()) {
      if (const auto* text = element.if_string()) keys.push_back(*text);
    }
  }
  for (const auto& [name, value] : *object.if_object()) {
    if (!value.is_object() || name.starts_with('$') || name.starts_with('@') || value.find("$Kind") != nullptr ||
        is_true(value.find("$Collection"))) {
      continue;
    }
    const auto* declared = string_member(value, "$Type");
    const std::string_view type = declared == nullptr ? std::string_view("Edm.String") : std::string_view(*declared);
    auto scalar = scalar_of_edm_name(type);
    if (!scalar) scalar = scalar_of_type_definition(document, type);
    if (!scalar) continue;
    const bool nullable = is_true(value.find("$Nullable")) && std::ranges::find(keys, name) == keys.end();
    model.add_property(entity, rules::RuleProperty{SharedText(name), std::move(*scalar), nullable});
  }
}

void read_navigations(rules::RuleModel& model, std::string_view entity, const Json& object, const CsdlSchema& schema,
                      const std::vector<std::pair<std::string_view, const Json*>>& entity_types) {
  for (const auto& info : navigation_infos(entity, object, schema)) {
    if (!info.many) {
      if (!info.via) continue;
      model.add_navigation(entity, RelationStep::reference(SharedText(*info.via)), SharedText(info.name),
                           SharedText(info.target), false);
      continue;
    }
    const auto target = std::ranges::find(entity_types, std::string_view(info.target),
                                          &std::pair<std::string_view, const Json*>::first);
    if (target == entity_types.end()) continue;
    std::vector<NavInfo> back;
    for (auto& candidate : navigation_infos(info.target, *target->second, schema)) {
      if (candidate.many || candidate.target != entity || !candidate.constrained) continue;
      if (info.partner && candidate.name != *info.partner) continue;
      back.push_back(std::move(candidate));
    }
    if (back.size() != 1) continue;
    assert(back.front().via && "a constrained navigation has a via");
    model.add_navigation(entity, RelationStep::children(SharedText(info.target), SharedText(*back.front().via)),
                         SharedText(info.name), SharedText(info.target), true);
  }
}

std::optional<ir::ScalarType> context_value_scalar(std::string_view type) {
  using ir::ScalarKind;
  if (type.starts_with("Edm.")) type.remove_prefix(4);
  if (type == "Boolean") return ir::ScalarType::of(ScalarKind::boolean);
  if (type == "Byte" || type == "SByte" || type == "Int16" || type == "Int32" || type == "Int64") {
    return ir::ScalarType::of(ScalarKind::int64);
  }
  if (type == "Decimal") return ir::ScalarType::decimal(0, 0);
  if (type == "String") return ir::ScalarType::of(ScalarKind::string);
  if (type == "Date") return ir::ScalarType::of(ScalarKind::date);
  if (type == "Guid") return ir::ScalarType::of(ScalarKind::guid);
  return std::nullopt;
}

void read_container(rules::RuleModel& model, const Json& container) {
  if (const Json* context = find_vocab_annotation(container, "RequestContext"); context != nullptr && context->is_array()) {
    for (const auto& element : *context->if_array()) {
      if (!element.is_object()) continue;
      const auto* name = string_member(element, "Name");
      const auto* type = string_member(element, "Type");
      if (name == nullptr || type == nullptr) continue;
      if (auto scalar = context_value_scalar(*type)) model.add_context_value(*name, std::move(*scalar));
    }
  }
  if (const Json* source = find_vocab_annotation(container, "UserSource"); source != nullptr && source->is_string()) {
    const std::string& set = *source->if_string();
    const Json* entity_set = container.find(set);
    const auto* type = entity_set == nullptr ? nullptr : string_member(*entity_set, "$Type");
    model.set_user_source(type == nullptr ? std::string_view(set) : after_last_dot(*type));
  }
}

}  // namespace

const Json* find_vocab_annotation(const Json& object, std::string_view term) {
  if (const Json* alias = object.find(fmt::format("@VorelData.{}", term))) return alias;
  return object.find(fmt::format("@Vorel.Data.V1.{}", term));
}

std::optional<std::string> constraint_property_of(const CsdlSchema& schema, std::string_view entity,
                                                  std::string_view navigation,
                                                  std::optional<std::string_view> fallback) {
  const auto type = std::ranges::find(schema.entity_types, entity, &CsdlEntityType::name);
  if (type != schema.entity_types.end()) {
    const auto found = std::ranges::find(type->navigation_properties, navigation, &CsdlNavigationProperty::name);
    if (found != type->navigation_properties.end() && !found->referential_constraints.empty()) {
      return found->referential_constraints.front().property;
    }
  }
  if (fallback) return std::string(*fallback);
  return std::nullopt;
}

rules::RuleModel build_rule_model(std::string_view csdl_json, const CsdlSchema& schema) {
  rules::RuleModel model;
  auto parsed = platform::parse_json(csdl_json);
  if (!parsed) return model;
  Json document = std::move(*parsed);
  // Members are read in byte order of their names, whatever order the writer used.
  platform::sort_members_by_name_recursive(document);

  const auto* container_name = string_member(document, "$EntityContainer");
  if (container_name == nullptr) return model;
  const auto dot = container_name->rfind('.');
  if (dot == std::string::npos) return model;
  const std::string_view namespace_name = std::string_view(*container_name).substr(0, dot);
  const std::string_view container_simple = std::string_view(*container_name).substr(dot + 1);
  const Json* schema_object = document.find(namespace_name);
  if (schema_object == nullptr || !schema_object->is_object()) return model;

  std::vector<std::pair<std::string_view, const Json*>> entity_types;
  for (const auto& [name, value] : *schema_object->if_object()) {
    const auto* kind = value.is_object() ? string_member(value, "$Kind") : nullptr;
    if (kind != nullptr && *kind == "EntityType") entity_types.emplace_back(name, &value);
  }
  for (const auto& [name, object] : entity_types) {
    (void)model.entity(name);
    read_properties(model, document, name, *object);
    read_navigations(model, name, *object, schema, entity_types);
  }

  if (const Json* container = schema_object->find(container_simple); container != nullptr && container->is_object()) {
    read_container(model, *container);
  }
  return model;
}

}  // namespace vorel::metadata
