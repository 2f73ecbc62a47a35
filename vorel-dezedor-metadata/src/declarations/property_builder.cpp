#include <vorel/metadata/property_builder.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <vorel/metadata/allowed_values.hpp>
#include <vorel/metadata/client_attributes.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/field_edm_type.hpp>
#include <vorel/metadata/field_encoding.hpp>
#include <vorel/metadata/field_validators.hpp>
#include "server_only_attributes.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;
using Handled = std::set<std::string, std::less<>>;

constexpr std::array<std::string_view, 15> consumed_keys = {
    "name",  "type",          "primaryKey",  "multiple", "required",  "title",     "prompt",   "foreignKey",
    "owned", "cascadeDelete", "inverseName", "edmType",  "precision", "scale",     "collation"};

constexpr std::array<std::string_view, 5> derivation_keys = {"formula", "template", "includeFrom",
                                                             "includeSummaryFunction", "includeVia"};


// Field attributes published even when the service does not publish every client attribute.
constexpr std::array<std::string_view, 19> published_by_default = {
    "canEdit", "canInit", "canGroupBy", "displayField", "rootValue", "emptyAsNull", "requiredIf", "formula",
    "editorType", "hidden", "detail", "frozen", "canHide", "canExport", "summaryFunction", "validateOnChange",
    "requiredMessage", "validateEachItem", "defaultValue"};

CsdlAnnotation standard_term(std::string name, AnnotationValue value) {
  return CsdlAnnotation{.term = std::move(name), .qualifier = std::nullopt, .value = std::move(value), .annotations = {}};
}

bool is_json_false(const Json* value) { return value != nullptr && value->is_bool() && !*value->as_bool(); }

// The member of the written field when it has one, else the merged field's.
const Json* written_first(const FieldInput& field, std::string_view key) {
  if (field.written != nullptr) {
    if (const Json* value = field.written->find(key)) return value;
  }
  return field.merged.find(key);
}

bool has_message_label(const Json& value_map) {
  if (const platform::JsonObject* members = value_map.if_object()) {
    return std::any_of(members->begin(), members->end(), [](const platform::JsonMember& m) { return m.value.is_object(); });
  }
  if (const platform::JsonArray* elements = value_map.if_array()) {
    return std::any_of(elements->begin(), elements->end(), [](const Json& element) {
      const Json* label = element.is_object() ? element.find("label") : nullptr;
      return label != nullptr && label->is_object();
    });
  }
  return false;
}

std::string normalised_type(std::optional<std::string_view> type) {
  if (!type || *type == "string") return "text";
  if (*type == "int") return "integer";
  return std::string(*type);
}

}  // namespace

std::optional<catalog::ServerSetKind> audit_kind(std::optional<std::string_view> type) noexcept {
  if (type == "creator") return catalog::ServerSetKind::creator;
  if (type == "modifier") return catalog::ServerSetKind::modifier;
  if (type == "creatorTimestamp") return catalog::ServerSetKind::creator_timestamp;
  if (type == "modifierTimestamp") return catalog::ServerSetKind::modifier_timestamp;
  return std::nullopt;
}

BuiltProperty build_property(BuildContext& context, const FieldInput& field) {
  const ServiceSettings& settings = context.settings;
  const MessageCatalog* messages = settings.messages ? &*settings.messages : nullptr;
  const std::pair<std::string, std::string> key{std::string(field.source), std::string(field.name)};
  Handled handled(consumed_keys.begin(), consumed_keys.end());
  PropertyAnnotations annotations;
  BuiltProperty built;

  const std::string* written_type = text_member(field.merged, "type");
  const std::optional<std::string_view> type =
      written_type != nullptr ? std::optional<std::string_view>(*written_type) : std::nullopt;
  const std::string* recorded = find_field_type(context.field_types, field.source, field.name);
  const std::string edm = recorded != nullptr ? *recorded : std::string(edm_type_of_field_type(type));
  const bool required = is_true_value(field.merged.find("required"));

  CsdlProperty& property = built.property;
  property.name = std::string(field.name);
  property.type = edm;

  handled.insert("encoding");
  auto encoding = parse_field_encoding(type, edm, written_first(field, "encoding"));
  if (!encoding) {
    push_model_diagnostic(context.diagnostics, field.source, field.name, ModelDiagnosticKind::not_readable,
                          std::move(encoding.error().message));
    property.type = "Edm.Untyped";
  } else if (*encoding) {
    const std::string type_name = (*encoding)->type_name();
    property.type = fmt::format("{}.{}", settings.namespace_name, type_name);
    context.encoded_key_types.insert_or_assign(type_name, **encoding);
  }

  bool listed = false;
  if (is_true_value(field.merged.find("multiple"))) {
    property.collection = true;
    listed = property.type == "Edm.String" && settings.non_null_multiple_fields.contains(key);
  }
  property.nullable = !(field.is_key || required || listed);

  if (edm == "Edm.String") {
    if (const Json* length = field.merged.find("length")) {
      if (const auto max_length = unsigned_attribute(*length)) {
        property.max_length = *max_length;
        handled.insert("length");
      }
    }
  }
  const auto column = settings.column_facts.find(key);
  if (edm == "Edm.Decimal") {
    const auto facet = [&](std::string_view name) -> std::optional<std::uint32_t> {
      const Json* value = field.merged.find(name);
      const auto number = value != nullptr ? unsigned_attribute(*value) : std::nullopt;
      if (!number || *number > UINT32_MAX) return std::nullopt;
      return static_cast<std::uint32_t>(*number);
    };
    property.precision = facet("precision");
    property.scale = facet("scale");
    if (!property.precision && !property.scale && column != settings.column_facts.end()) {
      property.precision = column->second.digits;
      property.scale = column->second.decimal_places;
    }
  } else if ((edm == "Edm.TimeOfDay" || edm == "Edm.DateTimeOffset") && column != settings.column_facts.end()) {
    property.precision = column->second.fractional_digits;
  }

  for (const auto& [attribute, standard, own] : {std::tuple{"title", "Core.Description", "TitleRef"},
                                                 std::tuple{"prompt", "Core.LongDescription", "PromptRef"}}) {
    const Json* value = field.merged.find(attribute);
    if (value == nullptr) continue;
    LocalizedText localized = localized_attribute(*value, messages);
    if (localized.text) annotations.standard.push_back(standard_term(standard, AnnotationValue::make_string(*localized.text)));
    if (!value->is_string()) annotations.own.push_back(own_term_name(own, AnnotationValue::make_json(*value)));
  }

  const bool save_refused = is_json_false(field.merged.find("canSave"));
  const bool derivation_key = std::any_of(derivation_keys.begin(), derivation_keys.end(), [&](std::string_view name) {
    return (field.written != nullptr && field.written->find(name) != nullptr) || field.merged.find(name) != nullptr;
  });
  if (derivation_key || save_refused || type == "sequence" || audit_kind(type)) {
    built.generated = true;
  } else {
    built.not_insertable = is_false_value(written_first(field, "canInit"));
  }
  built.sequence = type == "sequence";

  if (is_json_false(field.merged.find("canUpdate"))) {
    built.not_updatable = true;
    handled.insert("canUpdate");
  }

  const Json* can_view = field.merged.find("canView");
  const bool viewable = can_view == nullptr || !can_view->is_bool() || *can_view->as_bool();
  handled.insert("canView");
  handled.insert("canSave");
  const char* permission = viewable ? (save_refused ? "Read" : nullptr) : (save_refused ? "None" : "Write");
  if (permission != nullptr) {
    annotations.standard.push_back(
        standard_term("Core.Permissions", AnnotationValue::make_enum_member("Core.Permission", permission)));
  }

  const bool written_custom_sql = field.written != nullptr && is_true_value(field.written->find("customSQL"));
  if (is_json_false(field.merged.find("canFilter"))) {
    built.not_filterable = true;
    handled.insert("canFilter");
  } else {
    built.not_filterable = written_custom_sql;
  }
  if (is_json_false(field.merged.find("canSort"))) {
    built.not_sortable = true;
    handled.insert("canSort");
  }

  const Json* value_map = field.merged.find("valueMap");
  if (value_map != nullptr) {
    handled.insert("valueMap");
    if (auto allowed = allowed_values_of(*value_map, edm, messages)) {
      annotations.standard.push_back(standard_term("Validation.AllowedValues", std::move(*allowed)));
    }
    if (has_message_label(*value_map)) annotations.own.push_back(own_term_name("ValueMapRef", AnnotationValue::make_json(*value_map)));
  }

  if (const Json* validators = field.merged.find("validators"); validators != nullptr && validators->is_array()) {
    handled.insert("validators");
    publish_validators(field.merged, ValidatedProperty{field.source, field.name, edm, property.nullable, value_map != nullptr},
                       property.scale, annotations, context);
  }

  const std::string written_type_name = normalised_type(type);
  if (written_type_name != default_field_type(edm, field.is_key && built.generated)) {
    annotations.own.push_back(own_term_name("Type", AnnotationValue::make_string(written_type_name)));
  }
  if (required && (field.is_key || listed)) annotations.own.push_back(own_term_name("Required", AnnotationValue::make_bool(true)));
  if (const std::string* foreign_key = text_member(field.merged, "foreignKey")) {
    built.foreign_key = *foreign_key;
    annotations.own.push_back(own_term_name("ForeignKey", AnnotationValue::make_string(*foreign_key)));
  }
  if (edm == "Edm.String" && !property.collection) {
    if (const auto collation = settings.column_collations.find(key); collation != settings.column_collations.end()) {
      annotations.own.push_back(own_term_name(
          "Collation", AnnotationValue::make_record(
                           {CsdlPropertyValue{"Kind", AnnotationValue::make_string(std::string(collation_kind(collation->second)))},
                            CsdlPropertyValue{"Name", AnnotationValue::make_string(collation->second)}})));
    }
  }

  platform::JsonObject attributes;
  if (const platform::JsonObject* members = field.merged.if_object()) {
    std::vector<const platform::JsonMember*> ordered;
    for (const auto& member : *members) ordered.push_back(&member);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
    for (const platform::JsonMember* member : ordered) {
      if (handled.contains(member->name) || is_listed(server_field_attributes, member->name) ||
          json_bool_attribute(member->name, member->value)) {
        continue;
      }
      if (!settings.publish_all_client_attributes && !is_listed(published_by_default, member->name)) continue;
      const auto kind = client_attribute_term(AttributeLevel::field, member->name);
      auto value = kind ? fitting_term_value(*kind, member->value) : std::nullopt;
      if (value) {
        annotations.own.push_back(own_term_of_attribute(capitalize_first(member->name), *value));
      } else {
        attributes.push_back(member->name, member->value);
      }
    }
  }
  if (!attributes.empty()) annotations.own.push_back(own_term_of_attribute("Attributes", Json(std::move(attributes))));

  property.annotations = std::move(annotations.standard);
  for (CsdlAnnotation& annotation : annotations.own) property.annotations.push_back(std::move(annotation));
  built.computed = derivation_key || written_custom_sql;
  return built;
}

}  // namespace vorel::metadata
