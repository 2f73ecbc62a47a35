#include <vorel/metadata/field_validators.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include <fmt/format.h>
#include <vorel/metadata/allowed_values.hpp>
#include <vorel/metadata/client_attributes.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/field_edm_type.hpp>
#include <vorel/metadata/portable_pattern.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

constexpr std::array<std::string_view, 8> numeric_types = {"Edm.Byte",   "Edm.SByte",  "Edm.Int16",  "Edm.Int32",
                                                           "Edm.Int64",  "Edm.Single", "Edm.Double", "Edm.Decimal"};

CsdlAnnotation term(std::string name, AnnotationValue value) {
  return CsdlAnnotation{.term = std::move(name), .qualifier = std::nullopt, .value = std::move(value), .annotations = {}};
}

bool among(std::string_view type, std::span<const std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

void report_not_enforced(BuildContext& context, const ValidatedProperty& property, std::string_view type,
                         std::string reason) {
  push_model_diagnostic(context.diagnostics, property.source, property.field, ModelDiagnosticKind::not_enforced,
                        fmt::format("the `{}` validator is not enforced: {}", type, reason));
  record_unenforced_validator(context, property.source, property.field, type, std::move(reason));
}

// A bound is a number as written, or a text that reads as a JSON number once trimmed.
std::optional<std::string> bound_text(const Json* bound) {
  if (bound == nullptr) return std::nullopt;
  if (bound->is_number()) return std::string(bound->number_text());
  if (const std::string* text = bound->if_string()) {
    const std::string_view trimmed = trim_white_space(*text);
    if (Json::number_from_text(trimmed)) return std::string(trimmed);
  }
  return std::nullopt;
}

void publish_range(const Json& validator, const ValidatedProperty& property, std::string_view minimum,
                   std::string_view maximum, bool exclusive_allowed, std::vector<CsdlAnnotation>& list,
                   BuildContext& context) {
  const bool exclusive = exclusive_allowed && is_true_value(validator.find("exclusive"));
  for (const auto& [key, name] : {std::pair{"min", minimum}, std::pair{"max", maximum}}) {
    const auto text = bound_text(validator.find(key));
    if (!text) continue;
    CsdlAnnotation bound = with_error_message(validator, property.source, property.field,
                                              term(std::string(name), AnnotationValue::make_number(*text)), context);
    if (exclusive) bound.annotations.push_back(term("Validation.Exclusive", AnnotationValue::make_tag()));
    list.push_back(std::move(bound));
  }
}

AnnotationValue without_type(const Json& validator) {
  platform::JsonObject copy = *validator.if_object();
  copy.erase("type");
  return AnnotationValue::make_json(Json(std::move(copy)));
}

void implied_by_type(BuildContext& context, const ValidatedProperty& property, std::string_view type, bool implied) {
  if (!implied) {
    report_not_enforced(context, property, type, fmt::format("the property is {}, which does not imply it", property.edm_type));
  }
}

}  // namespace

void record_unenforced_validator(BuildContext& context, std::string_view source, std::string_view field,
                                 std::optional<std::string_view> type, std::string reason) {
  context.unenforced_validators.push_back(UnenforcedValidator{
      .data_source = std::string(source),
      .field = std::string(field),
      .type = type && !type->empty() ? std::string(*type) : std::string("(no type)"),
      .reason = std::move(reason)});
}

CsdlAnnotation with_error_message(const Json& validator, std::string_view source, std::string_view field,
                                  CsdlAnnotation annotation, BuildContext& context) {
  const std::string* message = text_member(validator, "errorMessage");
  if (message == nullptr) return annotation;
  annotation.annotations.push_back(own_term_name("ErrorMessage", AnnotationValue::make_string(*message)));
  set_facts_entry(context, source).validator_messages.push_back(
      ValidatorMessage{.message = *message, .property = ir::SharedText(field), .term = ir::SharedText(annotation.term)});
  return annotation;
}

void publish_validators(const Json& field, const ValidatedProperty& property, std::optional<std::uint32_t>& scale,
                        PropertyAnnotations& annotations, BuildContext& context) {
  const Json* validators = field.find("validators");
  if (validators == nullptr || !validators->is_array()) return;
  const MessageCatalog* messages = context.settings.messages ? &*context.settings.messages : nullptr;
  for (const Json& validator : *validators->if_array()) {
    if (!validator.is_object()) continue;
    const std::string* written_type = text_member(validator, "type");
    if (written_type == nullptr || written_type->empty()) {
      const Json* pass_when = validator.find("passWhen");
      const Json* fail_when = validator.find("failWhen");
      if ((pass_when != nullptr && !pass_when->is_null()) || (fail_when != nullptr && !fail_when->is_null())) continue;
      report_not_enforced(context, property, "", "it has no type");
      continue;
    }
    const std::string& type = *written_type;
    if (type == "isOneOf") {
      if (property.has_value_map) continue;
      const Json* list = validator.find("list");
      if (list == nullptr) continue;
      if (auto allowed = allowed_values_of(*list, property.edm_type, messages)) {
        annotations.standard.push_back(with_error_message(validator, property.source, property.field,
                                                          term("Validation.AllowedValues", std::move(*allowed)), context));
      }
    } else if (type == "regexp") {
      const std::string* expression = text_member(validator, "expression");
      if (expression == nullptr) continue;
      if (auto reason = check_portable_pattern(*expression)) {
        push_model_diagnostic(context.diagnostics, property.source, property.field, ModelDiagnosticKind::pattern_rejected,
                              fmt::format("{}: {}", *expression, *reason));
        context.rejected_patterns.push_back(RejectedPattern{.data_source = std::string(property.source),
                                                            .field = std::string(property.field),
                                                            .expression = *expression});
        record_unenforced_validator(context, property.source, property.field, type,
                                    fmt::format("the pattern {} is outside the portable subset: {}", *expression, *reason));
        continue;
      }
      annotations.standard.push_back(with_error_message(
          validator, property.source, property.field, term("Validation.Pattern", AnnotationValue::make_string(*expression)),
          context));
    } else if (type == "integerRange" || type == "floatRange" || type == "floatLimit") {
      publish_range(validator, property, "Validation.Minimum", "Validation.Maximum", true, annotations.standard, context);
    } else if (type == "lengthRange") {
      publish_range(validator, property, "VorelData.MinLength", "VorelData.MaxLength", false, annotations.own, context);
    } else if (type == "isInteger") {
      implied_by_type(context, property, type, is_integer_edm_type(property.edm_type));
    } else if (type == "isFloat") {
      implied_by_type(context, property, type, among(property.edm_type, numeric_types));
    } else if (type == "isBoolean") {
      implied_by_type(context, property, type, property.edm_type == "Edm.Boolean");
    } else if (type == "isString") {
      implied_by_type(context, property, type, property.edm_type == "Edm.String");
    } else if (type == "required") {
      const Json* apply_when = validator.find("applyWhen");
      if (property.nullable && (apply_when == nullptr || apply_when->is_null())) {
        report_not_enforced(context, property, type, "the property is not declared required");
      }
    } else if (type == "requiredIf") {
      // Published by the rules derived from the definition, not here.
    } else if (type == "floatPrecision") {
      if (const Json* precision = validator.find("precision")) {
        if (const auto digits = unsigned_attribute(*precision)) {
          scale = *digits <= UINT32_MAX ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*digits)) : std::nullopt;
        }
      }
    } else if (type == "mask" || type == "matchesField") {
      annotations.own.push_back(own_term_name(type == "mask" ? "Mask" : "MatchesField", without_type(validator)));
      push_model_diagnostic(context.diagnostics, property.source, property.field, ModelDiagnosticKind::not_enforced,
                            fmt::format("the `{}` validator is published for clients but not checked by the server", type));
      record_unenforced_validator(context, property.source, property.field, type, "published for clients, not checked on writes");
    } else if (type == "isUnique") {
      annotations.own.push_back(own_term_name("IsUnique", without_type(validator)));
    } else if (type == "custom" || type == "serverCustom") {
      report_not_enforced(context, property, type, "it runs code the server does not have");
    } else {
      report_not_enforced(context, property, type, "the server does not know this validator type");
    }
  }
}

}  // namespace vorel::metadata
