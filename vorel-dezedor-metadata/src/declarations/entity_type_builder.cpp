#include <vorel/metadata/entity_type_builder.hpp>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <vorel/backend/edm_types_comparable.hpp>
#include <vorel/metadata/binding_attributes.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/field_edm_type.hpp>
#include <vorel/metadata/identifier.hpp>
#include <vorel/metadata/read_catalog.hpp>

#include "declarations/entity_steps.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;
using Names = std::set<std::string, std::less<>>;

struct EntityParts {
  std::vector<std::string> key;
  std::vector<CsdlProperty> properties;
  std::vector<CsdlNavigationProperty> navigations;
  std::vector<CsdlNavigationPropertyBinding> bindings;
};

// The written definition's fields by name, the first of a name counting; built once per source
// so that finding the written form of every field stays linear in the number of fields.
std::unordered_map<std::string_view, const Json*> written_fields_of(const Json* written) {
  std::unordered_map<std::string_view, const Json*> by_name;
  const Json* fields = written != nullptr ? written->find("fields") : nullptr;
  if (fields == nullptr || !fields->is_array()) return by_name;
  by_name.reserve(fields->if_array()->size());
  for (const Json& field : *fields->if_array()) {
    const std::string* field_name = field.is_object() ? text_member(field, "name") : nullptr;
    if (field_name != nullptr) by_name.try_emplace(*field_name, &field);
  }
  return by_name;
}

// The Edm type of a published property, for comparisons: a primitive, or an encoded key.
std::optional<catalog::EdmType> column_type(const CsdlProperty& property, const BuildContext& context) {
  if (property.collection) return std::nullopt;
  if (auto primitive = edm_type_of_name(property.type)) return primitive;
  const std::string prefix = context.settings.namespace_name + ".";
  if (property.type.starts_with(prefix)) {
    const auto codec = context.encoded_key_types.find(property.type.substr(prefix.size()));
    if (codec != context.encoded_key_types.end()) return catalog::EdmType::encoded(codec->second);
  }
  return std::nullopt;
}

void apply_foreign_key(BuildContext& context, std::string_view source, bool keyed, const std::string& field,
                       const Json& field_object, const std::string& foreign_key, Names& taken, EntityParts& parts) {
  const std::size_t dot = foreign_key.find('.');
  const std::string target_source = dot == std::string::npos ? std::string(source) : foreign_key.substr(0, dot);
  const std::string target_field = dot == std::string::npos ? foreign_key : foreign_key.substr(dot + 1);
  const std::string* own_type = find_field_type(context.field_types, source, field);
  // The pipeline enters every named field before the first entity type; a builder called
  // without it falls back to what the field declares.
  const std::string own = own_type != nullptr ? *own_type : std::string(field_object_edm_type(field_object));
  const std::string navigation = peek_navigation_name(field, taken);

  const std::string* target_type = find_field_type(context.field_types, target_source, target_field);
  if (target_type == nullptr) {
    push_model_diagnostic(context.diagnostics, source, field, ModelDiagnosticKind::dangling_foreign_key,
                          fmt::format("{}: the navigation `{}` is dropped, its key `{}` points at no property",
                                      foreign_key, navigation, field));
    return;
  }
  if (!context.keyed_sources.contains(target_source)) {
    push_model_diagnostic(context.diagnostics, source, field, ModelDiagnosticKind::dangling_foreign_key,
                          fmt::format("{}: {} has no key; the navigation `{}` is dropped", foreign_key, target_source,
                                      navigation));
    return;
  }
  const auto own_edm = edm_type_of_name(own);
  const auto target_edm = edm_type_of_name(*target_type);
  const bool comparable =
      own_edm && target_edm ? backend::edm_types_comparable(*own_edm, *target_edm) : own == *target_type;
  const bool named = context.focus && context.focus->first == source && context.focus->second == field;
  const bool paired = named || own == *target_type;
  if (!comparable) {
    std::string message = fmt::format("`{}.{}` ({}) and `{}.{}` ({}) cannot be compared", source, field, own,
                                      target_source, target_field, *target_type);
    push_model_diagnostic_copy(context.diagnostics, source, field, ModelDiagnosticKind::foreign_key_type_mismatch, message);
    if (!keyed) return;
    if (!named) {
      context.dropped_navigations.push_back(DroppedNavigation{.data_source = std::string(source),
                                                              .navigation = navigation,
                                                              .target = target_source,
                                                              .reason = std::move(message),
                                                              .field = field,
                                                              .target_field = target_field});
      return;
    }
  } else if (!keyed) {
    return;
  }

  taken.insert(navigation);
  parts.bindings.push_back(CsdlNavigationPropertyBinding{.path = navigation, .target = target_source});
  CsdlNavigationProperty property{.name = navigation,
                                  .type = fmt::format("{}.{}", context.settings.namespace_name, target_source),
                                  .collection = false,
                                  .nullable = true,
                                  .partner = std::nullopt,
                                  .referential_constraints = {},
                                  .annotations = {},
                                  .key_pairs = {CsdlKeyPair{field, target_field}}};
  if (paired) property.referential_constraints.push_back(CsdlReferentialConstraint{field, target_field});
  parts.navigations.push_back(std::move(property));

  std::optional<std::string> inverse;
  if (const std::string* written = text_member(field_object, "inverseName");
      written != nullptr && !written->empty() && is_simple_identifier(*written)) {
    inverse = *written;
  }
  context.foreign_key_navigations.push_back(ForeignKeyNavigation{.source = std::string(source),
                                                                 .field = field,
                                                                 .navigation = navigation,
                                                                 .target = target_source,
                                                                 .inverse_name = std::move(inverse),
                                                                 .paired = paired,
                                                                 .owned = is_true_value(field_object.find("owned")),
                                                                 .cascade_delete = is_true_value(field_object.find("cascadeDelete"))});
}

std::vector<CsdlAnnotation> set_annotations(std::string_view source, const ServiceSettings& settings) {
  const auto term = [](std::string name, AnnotationValue value) {
    return CsdlAnnotation{.term = std::move(name), .qualifier = std::nullopt, .value = std::move(value), .annotations = {}};
  };
  const ReadSettings* read = nullptr;
  if (const auto found = settings.read_settings.find(std::string(source)); found != settings.read_settings.end()) {
    read = &found->second;
  } else if (settings.service_read_settings) {
    read = &*settings.service_read_settings;
  }
  const bool skip = read == nullptr || read->skip.value_or(false);
  const bool count = read == nullptr || read->count.value_or(false);
  std::vector<CsdlAnnotation> annotations;
  annotations.push_back(term("Capabilities.SkipSupported", AnnotationValue::make_bool(skip)));
  annotations.push_back(term("Capabilities.TopSupported", AnnotationValue::make_bool(true)));
  annotations.push_back(term("Capabilities.CountRestrictions",
                             AnnotationValue::make_record({CsdlPropertyValue{"Countable", AnnotationValue::make_bool(count)}})));
  if (const auto group = settings.atomic_groups.find(std::string(source)); group != settings.atomic_groups.end()) {
    annotations.push_back(term("VorelData.AtomicGroup", AnnotationValue::make_string(group->second)));
  }
  if (settings.updates_without_read.contains(std::string(source))) {
    annotations.push_back(term("VorelData.UpdatesWithoutRead", AnnotationValue::make_bool(true)));
  }
  if (settings.caller_keys.contains(std::string(source))) {
    annotations.push_back(term("VorelData.CallerKeys", AnnotationValue::make_bool(true)));
  }
  if (settings.deletes_without_read.contains(std::string(source))) {
    annotations.push_back(term("VorelData.DeletesWithoutRead", AnnotationValue::make_bool(true)));
  }
  return annotations;
}

}  // namespace

EntityTypeResult build_entity_type(std::string_view id, const Json& definition, BuildContext& context) {
  if (!is_simple_identifier(id)) {
    push_model_diagnostic_copy(context.diagnostics, id, std::nullopt, ModelDiagnosticKind::invalid_identifier, "DataSource ID");
  }
  const bool keyed = context.keyed_sources.contains(std::string(id));
  const auto raw = context.merged_definitions.find(id);
  const Json* written = raw != context.merged_definitions.end() ? &raw->second : nullptr;

  const Json* fields = definition.find("fields");
  const platform::JsonArray no_fields;
  const platform::JsonArray& elements = fields != nullptr && fields->is_array() ? *fields->if_array() : no_fields;
  Names taken;
  for (const Json& field : elements) {
    if (const std::string* name = field.is_object() ? text_member(field, "name") : nullptr) taken.insert(*name);
  }

  EntityParts parts;
  LocalQueryLists lists;
  Names seen;
  const auto written_fields = written_fields_of(written);
  const Json empty_field{platform::JsonObject{}};
  for (const Json& field : elements) {
    const std::string* name = field.is_object() && !field.if_object()->empty() ? text_member(field, "name") : nullptr;
    if (name == nullptr) {
      push_model_diagnostic_copy(context.diagnostics, id, std::nullopt, ModelDiagnosticKind::unnamed_field, "field without a name");
      continue;
    }
    if (!seen.insert(*name).second) {
      push_model_diagnostic_copy(context.diagnostics, id, *name, ModelDiagnosticKind::duplicate_name, "second field of this name");
      continue;
    }
    if (is_false_value(field.find("canView")) && field.if_object()->size() <= 2) {
      push_model_diagnostic_copy(context.diagnostics, id, *name, ModelDiagnosticKind::hidden_field, "canView:false");
      continue;
    }
    if (!is_simple_identifier(*name)) {
      push_model_diagnostic_copy(context.diagnostics, id, *name, ModelDiagnosticKind::invalid_identifier, "field name");
    }
    const bool is_key = is_true_value(field.find("primaryKey"));
    if (is_key) parts.key.push_back(*name);
    const auto written_field_entry = written_fields.find(*name);
    const Json* written_field = written_field_entry != written_fields.end() ? written_field_entry->second : nullptr;
    const FieldInput input{id, *name, field, written_field != nullptr ? written_field : &empty_field, is_key};
    BuiltProperty built = build_property(context, input);
    record_field_facts(context, input, built, lists);
    if (built.foreign_key) apply_foreign_key(context, id, keyed, *name, field, *built.foreign_key, taken, parts);
    parts.properties.push_back(std::move(built.property));
  }

  std::vector<CsdlAnnotation> annotations = entity_type_annotations(definition, context.settings);
  std::vector<BindingProperty> columns;
  for (const CsdlProperty& property : parts.properties) columns.push_back({property.name, column_type(property, context)});
  record_source_bindings(context, id, definition, written, columns);

  if (!keyed) {
    push_model_diagnostic_copy(context.diagnostics, id, std::nullopt, ModelDiagnosticKind::no_key, "no primaryKey field");
    return BuiltKeylessSource{
        .row_type = CsdlComplexType{.name = {}, .properties = std::move(parts.properties), .annotations = std::move(annotations)},
        .keyless_source = CsdlSetFunction{.name = std::string(id), .entity_type = {}, .annotations = {}}};
  }
  record_keyed_facts(context, id, written, columns, std::move(lists));
  return BuiltEntityType{
      .entity_type = CsdlEntityType{.name = std::string(id),
                                    .key = std::move(parts.key),
                                    .properties = std::move(parts.properties),
                                    .navigation_properties = std::move(parts.navigations),
                                    .annotations = std::move(annotations)},
      .entity_set = CsdlEntitySet{.name = std::string(id),
                                  .entity_type = fmt::format("{}.{}", context.settings.namespace_name, id),
                                  .navigation_property_bindings = std::move(parts.bindings),
                                  .annotations = set_annotations(id, context.settings)}};
}

}  // namespace vorel::metadata
