#include <vorel/metadata/client_behaviour.hpp>

#include <algorithm>
#include <array>
#include <charconv>

#include <unicode/uchar.h>

#include <fmt/format.h>

#include <vorel/metadata/kelvo_condition.hpp>
#include <vorel/platform/utf8_text.hpp>
#include <vorel/rules/cond_text.hpp>
#include <vorel/rules/rule_model.hpp>

#include "server_rules/client_behaviour_parts.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;
using rules::Cond;
using rules::RuleHost;
using rules::RuleKind;

struct FieldCondition {
  std::string_view attribute;
  std::array<RuleKind::Tag, 2> kinds;
  std::size_t kind_count;
  bool negate;
};

constexpr std::array<FieldCondition, 4> field_conditions = {{
    {"visibleWhen", {RuleKind::Tag::visible_when, RuleKind::Tag::viewable_when}, 2, false},
    {"readOnlyWhen", {RuleKind::Tag::read_only_when, RuleKind::Tag::read_only_when}, 1, false},
    {"editWhen", {RuleKind::Tag::read_only_when, RuleKind::Tag::read_only_when}, 1, true},
    {"requiredWhen", {RuleKind::Tag::required_when, RuleKind::Tag::required_when}, 1, false},
}};

bool is_unicode_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_unicode_numeric(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

void publish_field_conditions(const CriteriaScope& scope, std::string_view field, const Json& field_object,
                              ClientBehaviour& out) {
  for (const auto& condition : field_conditions) {
    const Json* value = field_object.find(condition.attribute);
    if (value == nullptr) continue;
    auto lowered = lower_kelvo_condition(scope, *value);
    if (!lowered) {
      push_client_diagnostic(out.diagnostics, scope.current_set, field, std::string(condition.attribute),
                             std::move(lowered.error()));
      continue;
    }
    Cond cond = condition.negate ? rules::make_not(std::move(*lowered)) : std::move(*lowered);
    std::optional<std::string> message;
    if (condition.attribute == "requiredWhen") {
      if (const auto* text = field_object.find("requiredMessage"); text != nullptr && text->is_string()) {
        message = *text->if_string();
      }
    }
    const std::string id = identifier_from_text(fmt::format("{}_{}", field, condition.attribute));
    for (std::size_t i = 0; i < condition.kind_count; ++i) {
      auto rule = rules::new_rule(id, scope.current_set, RuleHost{RuleHost::Property{rules::SharedText(field)}},
                                  RuleKind::of(condition.kinds[i]), cond);
      rule.message = message;
      out.rules.push_back(std::move(rule));
    }
  }
}

std::optional<ir::Value> value_map_value(const Json& entry, const ir::ScalarType& type) {
  if (type.kind == ir::ScalarKind::string) {
    if (const auto* text = entry.if_string()) return ir::Value::string(*text);
    return std::nullopt;
  }
  if (type.kind != ir::ScalarKind::int64) return std::nullopt;
  std::string_view text;
  if (entry.is_number()) {
    text = entry.number_text();
  } else if (const auto* string = entry.if_string()) {
    text = platform::trim_unicode_space(*string);
    // One sign at most: "+7" reads as 7, "+-7" is not a number.
    if (text.starts_with('+')) {
      text.remove_prefix(1);
      if (text.starts_with('-')) return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return ir::Value::int64(value);
}

void publish_value_map(const CriteriaScope& scope, std::string_view field, const Json& field_object,
                       const ir::ScalarType& type, ClientBehaviour& out) {
  const Json* map = field_object.find("valueMap");
  if (map == nullptr) return;
  std::vector<Json> entries;
  if (const auto* list = map->if_array()) {
    for (const auto& element : *list) {
      const Json* value = element.is_object() ? element.find("value") : nullptr;
      entries.push_back(value != nullptr ? *value : element);
    }
  } else if (const auto* object = map->if_object()) {
    std::vector<std::string> names;
    for (const auto& member : *object) names.push_back(member.name);
    std::ranges::sort(names);
    for (auto& name : names) entries.emplace_back(std::move(name));
  }
  if (entries.empty()) return;
  std::vector<ir::Value> values;
  for (const auto& entry : entries) {
    auto value = value_map_value(entry, type);
    if (!value) return;
    values.push_back(std::move(*value));
  }
  out.validators.push_back(rules::Validator{
      rules::SharedText(scope.current_set), rules::SharedText(field),
      rules::SharedText(identifier_from_text(fmt::format("{}_valueMap", field))),
      rules::ValidatorKind{rules::ValidatorKind::OneOf{std::move(values)}}, std::nullopt,
      {"Validation.AllowedValues"}, false});
}

struct BindingOperation {
  std::string_view type;
  rules::RuleOperation operation;
  std::string_view name;
};

constexpr std::array<BindingOperation, 4> binding_operations = {{
    {"fetch", rules::RuleOperation::read, "read"},
    {"add", rules::RuleOperation::insert, "insert"},
    {"update", rules::RuleOperation::update, "update"},
    {"remove", rules::RuleOperation::delete_, "delete"},
}};

void publish_binding_conditions(const CriteriaScope& scope, const Json& definition, ClientBehaviour& out) {
  const Json* bindings = definition.find("operationBindings");
  if (bindings == nullptr || !bindings->is_array()) return;
  const auto& list = *bindings->if_array();
  for (std::size_t index = 0; index < list.size(); ++index) {
    const Json& binding = list[index];
    const Json* condition = binding.is_object() ? binding.find("requiresWhen") : nullptr;
    if (condition == nullptr) continue;
    const std::string attribute = fmt::format("operationBindings[{}].requiresWhen", index);
    std::optional<std::string_view> operation_id;
    if (const auto* id = binding.find("operationId"); id != nullptr && id->is_string() && !id->if_string()->empty()) {
      operation_id = *id->if_string();
    }
    const auto* type = binding.find("operationType");
    const std::string* type_text = type == nullptr ? nullptr : type->if_string();
    const BindingOperation* operation = nullptr;
    if (type_text != nullptr) {
      operation = std::ranges::find(binding_operations, std::string_view(*type_text), &BindingOperation::type);
      if (operation == binding_operations.end()) {
        operation = *type_text == "delete" && operation_id ? &binding_operations[3] : nullptr;
      }
    }
    if (operation == nullptr) {
      push_client_diagnostic(out.diagnostics, scope.current_set, std::nullopt, attribute,
                             fmt::format("the operation type {}",
                                         type_text == nullptr ? std::string("None")
                                                              : fmt::format("Some({})", rules::quoted_text(*type_text))));
      continue;
    }
    auto lowered = lower_kelvo_condition(scope, *condition);
    if (!lowered) {
      push_client_diagnostic(out.diagnostics, scope.current_set, std::nullopt, attribute, std::move(lowered.error()));
      continue;
    }
    const auto kind = RuleKind::requires_when(operation->operation);
    if (operation_id) {
      out.rules.push_back(rules::new_rule(
          identifier_from_text(fmt::format("{}_{}_requiresWhen", *operation_id, operation->name)), scope.current_set,
          RuleHost{RuleHost::Binding{rules::SharedText(*operation_id)}}, kind, std::move(*lowered)));
    } else {
      out.rules.push_back(rules::new_rule(identifier_from_text(fmt::format("{}_requiresWhen", operation->name)),
                                          scope.current_set, RuleHost{RuleHost::EntitySet{}}, kind,
                                          std::move(*lowered)));
    }
  }
}

}  // namespace

void push_client_diagnostic(std::vector<ClientDiagnostic>& diagnostics, std::string_view data_source,
                            std::optional<std::string_view> field, std::string attribute, std::string message) {
  diagnostics.push_back(ClientDiagnostic{std::string(data_source), std::move(attribute), std::move(message),
                                         field ? std::optional<std::string>(*field) : std::nullopt});
}

std::string identifier_from_text(std::string_view text) {
  std::string out;
  bool first_ok = false;
  bool first = true;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const auto decoded = platform::decode_utf8(text, at);
    const bool underscore = decoded == U'_';
    const bool ascii_alnum = decoded && (is_ascii_letter(*decoded) || is_ascii_digit(*decoded));
    const bool unicode_alnum = decoded && *decoded >= 0x80 && (is_unicode_alphabetic(*decoded) || is_unicode_numeric(*decoded));
    const bool kept = underscore || ascii_alnum || unicode_alnum;
    if (first) {
      // The test is on the result: a replaced character already stands as `_`.
      first_ok = !kept || underscore || (decoded && is_ascii_letter(*decoded)) ||
                 (decoded && *decoded >= 0x80 && is_unicode_alphabetic(*decoded));
      first = false;
    }
    if (kept) {
      out.append(text.substr(start, at - start));
    } else {
      out.push_back('_');
    }
  }
  if (out.empty() || !first_ok) out.insert(out.begin(), '_');
  return out;
}

ClientBehaviour publish_client_behaviour(const DefinitionSet& definitions, const rules::NameResolver& resolver,
                                         std::span<const std::string> context_values) {
  ClientBehaviour out;
  for (const auto& [name, definition] : definitions) {
    if (!resolver.has_entity(name) || !definition.is_object()) continue;
    if (const Json* fields = definition.find("fields"); fields != nullptr && fields->is_array()) {
      for (const Json& field : *fields->if_array()) {
        const auto* field_name = field.is_object() ? field.find("name") : nullptr;
        if (field_name == nullptr || !field_name->is_string()) continue;
        const std::string& property = *field_name->if_string();
        const auto type = resolver.property_type_of(name, property);
        if (!type) continue;
        const CriteriaScope scope{std::nullopt, resolver, context_values, name, property};
        publish_field_conditions(scope, property, field, out);
        publish_value_map(scope, property, field, type->type, out);
        publish_field_validators(scope, property, field, out);
      }
    }
    const CriteriaScope scope{std::nullopt, resolver, context_values, name, std::nullopt};
    publish_binding_conditions(scope, definition, out);
  }
  return out;
}

}  // namespace vorel::metadata
