#include <vorel/metadata/allowed_values.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include <vorel/metadata/field_edm_type.hpp>
#include <vorel/platform/ascii_case.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

constexpr std::array<std::string_view, 7> binary_collations = {"c",         "posix",     "binary",   "c.utf8",
                                                               "c.utf-8",   "ucs_basic", "pg_c_utf8"};

AnnotationValue allowed_value_record(AnnotationValue constant, std::optional<std::string> label) {
  std::vector<CsdlAnnotation> annotations;
  if (label) {
    annotations.push_back(CsdlAnnotation{.term = "Core.Description",
                                         .qualifier = std::nullopt,
                                         .value = AnnotationValue::make_string(std::move(*label)),
                                         .annotations = {}});
  }
  return AnnotationValue::make_record({CsdlPropertyValue{"Value", std::move(constant)}}, std::move(annotations));
}

// One optional sign, then digits only: "+-5" stays a text.
std::optional<std::int64_t> integer_text(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::string_view digits = text.substr(negative || text.starts_with('+') ? 1 : 0);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const std::string_view number = negative ? text : digits;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> scalar_text(const Json& value) {
  if (value.is_bool()) return std::string(*value.as_bool() ? "true" : "false");
  if (value.is_number()) return std::string(value.number_text());
  if (const std::string* text = value.if_string()) return *text;
  return std::nullopt;
}

AnnotationValue allowed_value_constant(std::string_view edm_type, std::string_view text) {
  if (is_integer_edm_type(edm_type)) {
    if (const auto number = integer_text(text)) return AnnotationValue::make_number(fmt::format("{}", *number));
  }
  return AnnotationValue::make_string(std::string(text));
}

std::optional<std::string> resolve_message_ref(const Json& value, const MessageCatalog* messages) {
  if (!value.is_object()) return std::nullopt;
  const Json* key = value.find("key");
  if (const Json* message = value.find("message"); message != nullptr && message->is_object() &&
                                                   message->find("key") != nullptr) {
    key = message->find("key");
  }
  if (key == nullptr || !key->is_string()) return std::nullopt;
  if (messages == nullptr || !messages->lookup || !messages->default_language) return std::nullopt;
  return messages->lookup(*key->if_string(), *messages->default_language);
}

std::optional<AnnotationValue> allowed_values_of(const Json& values, std::string_view edm_type,
                                                 const MessageCatalog* messages) {
  std::vector<AnnotationValue> records;
  if (const platform::JsonArray* elements = values.if_array()) {
    for (const Json& element : *elements) {
      if (element.is_number()) {
        records.push_back(allowed_value_record(AnnotationValue::make_number(std::string(element.number_text())), {}));
      } else if (const Json* value = element.is_object() ? element.find("value") : nullptr) {
        AnnotationValue constant = value->is_number()
                                       ? AnnotationValue::make_number(std::string(value->number_text()))
                                       : allowed_value_constant(edm_type, scalar_text(*value).value_or(""));
        const Json* label = element.find("label");
        records.push_back(allowed_value_record(std::move(constant), label ? scalar_text(*label) : std::nullopt));
      } else {
        records.push_back(allowed_value_record(allowed_value_constant(edm_type, scalar_text(element).value_or("")), {}));
      }
    }
  } else if (const platform::JsonObject* members = values.if_object()) {
    std::vector<const platform::JsonMember*> ordered;
    for (const auto& member : *members) ordered.push_back(&member);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
    for (const platform::JsonMember* member : ordered) {
      const Json& label = member->value;
      std::optional<std::string> text = label.is_null() || label.is_array() || label.is_object()
                                            ? resolve_message_ref(label, messages)
                                            : scalar_text(label);
      records.push_back(allowed_value_record(allowed_value_constant(edm_type, member->name), std::move(text)));
    }
  } else {
    return std::nullopt;
  }
  return AnnotationValue::make_collection(std::move(records));
}

std::string_view collation_kind(std::string_view name) {
  const std::string lower = platform::ascii_lower(name);
  if (lower.empty()) return "locale";
  if (lower.ends_with("_bin") || lower.ends_with("_bin2")) return "binary";
  if (std::find(binary_collations.begin(), binary_collations.end(), lower) != binary_collations.end()) return "binary";
  if (lower.ends_with("_ci") || lower.find("_ci_") != std::string::npos) return "caseInsensitive";
  return "locale";
}

LocalizedText localized_attribute(const Json& value, const MessageCatalog* messages) {
  if (const std::string* text = value.if_string()) return LocalizedText{.value = std::nullopt, .text = *text};
  return LocalizedText{.value = value, .text = resolve_message_ref(value, messages)};
}

}  // namespace vorel::metadata
