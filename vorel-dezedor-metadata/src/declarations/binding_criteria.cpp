// The criteria and values of one operation binding, by the binding's kind.
#include <vorel/metadata/binding_criteria.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <vorel/metadata/definition_values.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

Error refusal(std::string message) { return Error{ErrorCode::invalid_declaration, std::move(message)}; }

// Modifiers whose value only exists after the operation ran; they fix and restrict nothing.
bool is_response_data_modifier(const Json& modifier) {
  const std::string* value = text_member(modifier, "value");
  if (value == nullptr) return false;
  std::string_view text = *value;
  const std::string_view trimmed = trim_white_space(text);
  // A blank value trims to an empty view that points into nothing, so it has no offset.
  if (trimmed.empty()) return false;
  // Only the leading white space is removed: the trailing part belongs to the reference.
  text.remove_prefix(static_cast<std::size_t>(trimmed.data() - text.data()));
  return text.size() >= 14 && text.starts_with("$responseData.");
}

[[nodiscard]] Result<std::vector<Json>> collect_object_modifiers(const platform::JsonArray& elements) {
  std::vector<Json> modifiers;
  for (const Json& element : elements) {
    if (!element.is_object()) {
      return std::unexpected(refusal(fmt::format("a modifier that is not an object: {}", platform::to_json_text(element))));
    }
    if (!is_response_data_modifier(element)) modifiers.push_back(element);
  }
  return modifiers;
}

[[nodiscard]] Result<std::vector<Json>> read_modifiers(const Json* value) {
  if (value == nullptr || value->is_null()) return std::vector<Json>{};
  if (const platform::JsonArray* elements = value->if_array()) return collect_object_modifiers(*elements);
  if (const platform::JsonObject* object = value->if_object()) {
    if (object->size() == 1 && object->begin()->name == "criteria" && object->begin()->value.is_array()) {
      return collect_object_modifiers(*object->begin()->value.if_array());
    }
    if (is_response_data_modifier(*value)) return std::vector<Json>{};
    return std::vector<Json>{*value};
  }
  return std::unexpected(refusal(fmt::format("modifiers that are not a list: {}", platform::to_json_text(*value))));
}

[[nodiscard]] Result<void> assign_fixed_value(std::span<const BindingProperty> properties, std::vector<FixedValue>& fixed_values,
                                const std::string& name, const Json& value) {
  const auto property =
      std::find_if(properties.begin(), properties.end(), [&](const BindingProperty& p) { return p.name == name; });
  if (property == properties.end() || !property->type) {
    return std::unexpected(refusal(fmt::format("`{}` is not a property the set can hold", name)));
  }
  auto converted = json_to_property_value(value, *property->type);
  if (!converted) {
    return std::unexpected(refusal(fmt::format("the value {} of `{}`", platform::to_json_text(value), name)));
  }
  std::erase_if(fixed_values, [&](const FixedValue& fixed) { return fixed.first == name; });
  fixed_values.emplace_back(ir::SharedText(name), std::move(*converted));
  return {};
}

bool is_condition_modifier(const Json& modifier) {
  return modifier.find("criteria") != nullptr || modifier.find("_constructor") != nullptr ||
         text_member(modifier, "fieldName") != nullptr;
}

}  // namespace

Result<BindingCriteria> translate_binding_criteria(const Json& binding, OperationKind kind,
                                                   std::span<const BindingProperty> properties,
                                                   const CriteriaContext& context) {
  auto criteria = read_modifiers(binding.find("criteria"));
  if (!criteria) return std::unexpected(std::move(criteria.error()));

  BindingCriteria result;
  switch (kind.type) {
    case OperationType::fetch:
    case OperationType::update:
    case OperationType::remove: {
      std::vector<std::string> conditions;
      for (const Json& modifier : *criteria) {
        if (!is_condition_modifier(modifier)) continue;
        auto condition = criterion_condition(modifier, properties, context, result.context_parameters);
        if (!condition) return std::unexpected(std::move(condition.error()));
        conditions.push_back(std::move(*condition));
      }
      if (conditions.size() == 1) {
        result.condition = std::move(conditions.front());
      } else if (!conditions.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < conditions.size(); ++i) {
          if (i > 0) joined += " and ";
          joined += fmt::format("({})", conditions[i]);
        }
        result.condition = std::move(joined);
      }
      break;
    }
    case OperationType::add:
      for (const Json& modifier : *criteria) {
        const std::string* name = text_member(modifier, "fieldName");
        const Json* value = modifier.find("value");
        if (name == nullptr || value == nullptr) continue;
        if (auto assigned = assign_fixed_value(properties, result.fixed_values, *name, *value); !assigned) {
          return std::unexpected(std::move(assigned.error()));
        }
      }
      break;
    case OperationType::custom: return result;
  }

  if (kind.type == OperationType::add || kind.type == OperationType::update) {
    auto values = read_modifiers(binding.find("values"));
    if (!values) return std::unexpected(std::move(values.error()));
    for (const Json& modifier : *values) {
      const std::string* name = text_member(modifier, "fieldName");
      const Json* value = modifier.find("value");
      if (name == nullptr || value == nullptr) continue;
      if (!value->is_bool() && !value->is_number() && !value->is_string()) continue;
      if (auto assigned = assign_fixed_value(properties, result.fixed_values, *name, *value); !assigned) {
        return std::unexpected(std::move(assigned.error()));
      }
    }
  }
  return result;
}

}  // namespace vorel::metadata
