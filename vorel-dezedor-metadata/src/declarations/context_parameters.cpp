#include <vorel/metadata/context_parameters.hpp>

#include <fmt/format.h>
#include <vorel/metadata/binding_criteria.hpp>

namespace vorel::metadata {
namespace {

Error refused(const ContextParameter& parameter) {
  return Error{ErrorCode::invalid_value,
               fmt::format("the request-context value `{}` is not a value of `{}`", parameter.context_name,
                           parameter.field_name)};
}

[[nodiscard]] Result<ir::Value> typed_value(const ContextParameter& parameter, const platform::Json* value) {
  if (value == nullptr || value->is_null()) return ir::Value::null();
  // A text compared with a text property is taken whole, whatever it starts with.
  if (parameter.type.kind == catalog::EdmKind::string && value->is_string()) {
    return ir::Value::string(*value->if_string());
  }
  auto converted = json_to_property_value(*value, parameter.type);
  if (!converted) return std::unexpected(refused(parameter));
  return std::move(*converted);
}

}  // namespace

Result<ContextAliases> bind_context_parameters(std::span<const ContextParameter> parameters,
                                               const ContextValueLookup& request_value) {
  ContextAliases aliases;
  for (const ContextParameter& parameter : parameters) {
    auto value = typed_value(parameter, request_value(parameter.context_name));
    if (!value) return std::unexpected(std::move(value.error()));
    if (parameter.type.kind == catalog::EdmKind::encoded && parameter.type.codec && !value->is_null()) {
      auto key = parameter.type.codec->format(*value);
      if (!key) return std::unexpected(refused(parameter));
      value = ir::Value::string(*key);
    }
    aliases.insert_or_assign(parameter.alias, value_literal(*value));
  }
  return aliases;
}

}  // namespace vorel::metadata
