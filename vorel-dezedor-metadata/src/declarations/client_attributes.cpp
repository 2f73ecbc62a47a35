#include <vorel/metadata/client_attributes.hpp>

#include <algorithm>
#include <array>
#include <utility>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <vorel/metadata/definition_values.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

// The own vocabulary's client terms and the kind of value each takes.
constexpr std::array<std::pair<std::string_view, AttributeKind>, 38> client_terms = {{
    {"Type", AttributeKind::text},           {"ForeignKey", AttributeKind::text},
    {"DisplayField", AttributeKind::text},   {"Required", AttributeKind::boolean},
    {"EmptyAsNull", AttributeKind::boolean}, {"Collation", AttributeKind::any},
    {"SetOn", AttributeKind::text},          {"Owned", AttributeKind::boolean},
    {"CascadeDelete", AttributeKind::boolean}, {"RootValue", AttributeKind::any},
    {"MinLength", AttributeKind::integer},   {"MaxLength", AttributeKind::integer},
    {"PluralTitle", AttributeKind::text},    {"TitleField", AttributeKind::text},
    {"TitleRef", AttributeKind::any},        {"PromptRef", AttributeKind::any},
    {"ValueMapRef", AttributeKind::any},     {"ValueMap", AttributeKind::any},
    {"ErrorMessage", AttributeKind::text},   {"Formula", AttributeKind::any},
    {"Template", AttributeKind::any},        {"EditorType", AttributeKind::any},
    {"SummaryFunction", AttributeKind::any}, {"ValidateOnChange", AttributeKind::any},
    {"RequiredMessage", AttributeKind::any}, {"DefaultValue", AttributeKind::any},
    {"CanGroupBy", AttributeKind::boolean},  {"Hint", AttributeKind::any},
    {"Format", AttributeKind::any},          {"Width", AttributeKind::any},
    {"MinWidth", AttributeKind::any},        {"Mask", AttributeKind::any},
    {"MatchesField", AttributeKind::any},    {"IsUnique", AttributeKind::any},
    {"Validators", AttributeKind::collection}, {"Attributes", AttributeKind::any},
    {"StoredType", AttributeKind::text},     {"Encoding", AttributeKind::text},
}};

constexpr std::array<std::string_view, 5> rule_attributes = {"editWhen", "visibleWhen", "viewableWhen", "readOnlyWhen",
                                                             "requiredWhen"};
constexpr std::array<std::string_view, 7> false_by_default = {"primaryKey", "required", "multiple", "hidden",
                                                              "detail",     "frozen",   "ignore"};

std::optional<bool> boolean_of(const Json& value) {
  if (value.is_bool()) return value.as_bool();
  if (is_true_value(&value)) return true;
  if (is_false_value(&value)) return false;
  return std::nullopt;
}

}  // namespace

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  std::int32_t end = 0;
  UChar32 first = 0;
  U8_NEXT(text.data(), end, static_cast<std::int32_t>(text.size()), first);
  std::string head;
  icu::UnicodeString(first).toUpper(icu::Locale::getRoot()).toUTF8String(head);
  return head + std::string(text.substr(static_cast<std::size_t>(end)));
}

std::optional<AttributeKind> client_attribute_term(std::string_view name) {
  if (std::find(rule_attributes.begin(), rule_attributes.end(), name) != rule_attributes.end()) return std::nullopt;
  const std::string term = capitalize_first(name);
  for (const auto& [term_name, kind] : client_terms) {
    if (term_name == term) return kind;
  }
  return std::nullopt;
}

std::optional<Json> fitting_term_value(AttributeKind kind, const Json& value) {
  switch (kind) {
    case AttributeKind::boolean:
      if (value.is_bool()) return value;
      if (const std::string* text = value.if_string(); text != nullptr && (*text == "true" || *text == "false")) {
        return Json(*text == "true");
      }
      return std::nullopt;
    case AttributeKind::integer:
      if (value.is_number() && (value.as_int64() || value.as_uint64()) &&
          value.number_text().find_first_of(".eE") == std::string_view::npos) {
        return value;
      }
      return std::nullopt;
    case AttributeKind::number: return value.is_number() ? std::optional(value) : std::nullopt;
    case AttributeKind::collection: return value.is_array() ? std::optional(value) : std::nullopt;
    case AttributeKind::text: return value.is_string() ? std::optional(value) : std::nullopt;
    case AttributeKind::any: return value;
  }
  return std::nullopt;
}

bool json_bool_attribute(std::string_view name, const Json& value) {
  const auto flag = boolean_of(value);
  if (!flag) return false;
  if (name.size() >= 3 && name.starts_with("can")) return *flag;
  if (*flag) return false;
  return std::find(false_by_default.begin(), false_by_default.end(), name) != false_by_default.end();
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
