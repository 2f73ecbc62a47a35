#include <vorel/metadata/client_attributes.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/identifier.hpp>
#include <vorel/metadata/lower_first.hpp>
#include <vorel/metadata/own_vocabulary.hpp>

#include "csdl/attribute_schema.hpp"
#include "csdl/term_tables.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;
using platform::JsonObject;

// Published as rules, never as terms.
constexpr std::array<std::string_view, 5> rule_attributes = {"editWhen", "visibleWhen", "viewableWhen", "readOnlyWhen",
                                                             "requiredWhen"};
constexpr std::array<std::string_view, 7> false_by_default = {"primaryKey", "required", "multiple", "hidden",
                                                              "detail",     "frozen",   "ignore"};
// Own terms that stand for no attribute: streams and the published rules.
constexpr std::array<std::string_view, 7> terms_without_attributes = {
    "Stream", "ApplyWhen", "VisibleWhen", "ViewableWhen", "ReadOnlyWhen", "RequiredWhen", "RequiresWhen"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

AttributeKind kind_of_term(const TermRow& row) {
  if (row.type == "Edm.Int64") return AttributeKind::integer;
  if (row.type == "Edm.String") return AttributeKind::text;
  if (row.type == "Edm.Boolean") return AttributeKind::boolean;
  return row.collection ? AttributeKind::collection : AttributeKind::any;
}

// An optional sign and decimal digits only, within the signed or the unsigned 64-bit range.
bool is_integer_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  std::int64_t signed_value = 0;
  if (const auto [at, error] = std::from_chars(text.data(), end, signed_value); error == std::errc() && at == end) {
    return true;
  }
  std::uint64_t unsigned_value = 0;
  const auto [at, error] = std::from_chars(text.data(), end, unsigned_value);
  return error == std::errc() && at == end;
}

// 1.50 and 1.5 are the same number; 100 and 1e2 keep their texts.
std::string canonical_number_text(std::string_view text) {
  std::string out(text);
  if (out.find('.') == std::string::npos || out.find_first_of("eE") != std::string::npos) return out;
  while (out.ends_with('0')) out.pop_back();
  while (out.ends_with('.')) out.pop_back();
  return out;
}

std::string_view trim_json_space(std::string_view text) {
  constexpr std::string_view space = " \t\n\r";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

Json comparable_number(std::string_view text) { return Json(fmt::format("#num:{}", canonical_number_text(text))); }

}  // namespace

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  std::int32_t end = 0;
  UChar32 first = 0;
  U8_NEXT(text.data(), end, static_cast<std::int32_t>(text.size()), first);
  if (first < 0) return std::string(text);  // not UTF-8 at the start: nothing to map
  std::string head;
  icu::UnicodeString(first).toUpper(icu::Locale::getRoot()).toUTF8String(head);
  return head + std::string(text.substr(static_cast<std::size_t>(end)));
}

bool has_term_form(std::string_view name) {
  if (!is_simple_identifier(name) || contains(rule_attributes, name)) return false;
  return lower_first(capitalize_first(name)) == name;
}

std::optional<AttributeKind> client_attribute_term(AttributeLevel level, std::string_view name) {
  if (!has_term_form(name)) return std::nullopt;
  const std::string term = capitalize_first(name);
  const auto rows = client_term_rows();
  if (const auto row = std::ranges::find(rows, std::string_view(term), &TermRow::name); row != rows.end()) {
    return kind_of_term(*row);
  }
  if (is_structural_attribute(name)) return std::nullopt;
  const auto kind = listed_attribute_kind(level, name);
  if (kind == AttributeKind::text && is_free_form_attribute(name)) return AttributeKind::any;
  return kind;
}

bool fits_attribute_kind(AttributeKind kind, const Json& value) {
  switch (kind) {
    case AttributeKind::boolean: return value.is_bool();
    case AttributeKind::integer: return value.is_number() && is_integer_text(value.number_text());
    case AttributeKind::number: return value.is_number();
    case AttributeKind::collection: return value.is_array();
    case AttributeKind::text: return value.is_string();
    case AttributeKind::any: return true;
  }
  return false;
}

std::optional<Json> fitting_term_value(AttributeKind kind, const Json& value) {
  if (kind == AttributeKind::boolean) {
    if (const std::string* text = value.if_string(); text != nullptr && (*text == "true" || *text == "false")) {
      return Json(*text == "true");
    }
  }
  if (fits_attribute_kind(kind, value)) return value;
  return std::nullopt;
}

bool json_bool_attribute(std::string_view name, const Json& value) {
  const Json comparable = comparable_attribute_value(value);
  if (!comparable.is_bool()) return false;
  const bool flag = *comparable.as_bool();
  if (name.size() >= 3 && name.starts_with("can")) return flag;
  if (flag) return false;
  return contains(false_by_default, name);
}

Json comparable_attribute_value(const Json& value) {
  if (value.is_number()) return comparable_number(value.number_text());
  if (const std::string* text = value.if_string()) {
    if (*text == "true") return Json(true);
    if (*text == "false") return Json(false);
    const std::string_view trimmed = trim_json_space(*text);
    if (Json::number_from_text(trimmed)) return comparable_number(trimmed);
    return value;
  }
  if (const auto* list = value.if_array()) {
    platform::JsonArray out;
    out.reserve(list->size());
    for (const Json& element : *list) out.push_back(comparable_attribute_value(element));
    return Json(std::move(out));
  }
  if (const auto* object = value.if_object()) {
    std::vector<const platform::JsonMember*> ordered;
    for (const auto& member : *object) ordered.push_back(&member);
    std::ranges::stable_sort(ordered, {}, &platform::JsonMember::name);
    JsonObject out;
    for (const auto* member : ordered) out.push_back(member->name, comparable_attribute_value(member->value));
    return Json(std::move(out));
  }
  return value;
}

CsdlAnnotation own_term_name(std::string_view term, AnnotationValue value) {
  return CsdlAnnotation{fmt::format("{}.{}", own_vocabulary_alias, term), std::nullopt, std::move(value), {}};
}

CsdlAnnotation own_term_of_attribute(std::string_view term, const Json& value) {
  return own_term_name(term, AnnotationValue::make_json(value));
}

std::vector<CsdlAnnotation> core_description_annotations(std::string_view text) {
  return {CsdlAnnotation{"Core.Description", std::nullopt, AnnotationValue::make_string(std::string(text)), {}}};
}

std::vector<std::pair<std::string, Json>> attributes_of_own_term(std::string_view term, const Json& value) {
  std::vector<std::pair<std::string, Json>> pairs;
  if (contains(terms_without_attributes, term)) return pairs;
  if (term == "TitleRef") {
    pairs.emplace_back("title", value);
  } else if (term == "PromptRef") {
    pairs.emplace_back("prompt", value);
  } else if (term == "ValueMapRef") {
    pairs.emplace_back("valueMap", value);
  } else if (term == "Attributes") {
    if (const auto* object = value.if_object()) {
      for (const auto& member : *object) pairs.emplace_back(member.name, member.value);
    }
  } else {
    pairs.emplace_back(lower_first(term), value);
  }
  return pairs;
}

bool keeps_validator(std::span<const RejectedPattern> refused, std::string_view data_source, std::string_view field,
                     const Json& validator) {
  const Json* type = validator.find("type");
  const Json* expression = validator.find("expression");
  if (type == nullptr || type->if_string() == nullptr || *type->if_string() != "regexp" || expression == nullptr ||
      expression->if_string() == nullptr) {
    return true;
  }
  return std::ranges::none_of(refused, [&](const RejectedPattern& pattern) {
    return pattern.data_source == data_source && pattern.field == field &&
           pattern.expression == *expression->if_string();
  });
}

std::string_view default_field_type(std::string_view edm_type, bool key_and_generated) noexcept {
  if (edm_type == "Edm.Byte" || edm_type == "Edm.SByte" || edm_type == "Edm.Int16" || edm_type == "Edm.Int32") {
    return "integer";
  }
  if (edm_type == "Edm.Int64") return key_and_generated ? "sequence" : "long";
  if (edm_type == "Edm.Double" || edm_type == "Edm.Single") return "float";
  if (edm_type == "Edm.Stream" || edm_type == "Edm.Binary") return "binary";
  if (edm_type == "Edm.Decimal") return "decimal";
  if (edm_type == "Edm.Boolean") return "boolean";
  if (edm_type == "Edm.Date") return "date";
  if (edm_type == "Edm.TimeOfDay") return "time";
  if (edm_type == "Edm.DateTimeOffset") return "datetime";
  if (edm_type == "Edm.Untyped") return "any";
  return "text";
}

}  // namespace vorel::metadata
