#include <vorel/metadata/bound_operations.hpp>

#include <fmt/format.h>

#include <vorel/catalog/operation_values.hpp>
#include <vorel/catalog/property_value.hpp>
#include <vorel/catalog/set_operations.hpp>

namespace vorel::metadata {
namespace {

using catalog::OperationType;
using catalog::OperationValueType;

const OperationType& item_shape(const OperationType& shape) {
  const OperationType* item = &shape;
  while (item->kind == OperationType::Kind::list && item->element) item = item->element.get();
  return *item;
}

/// The Edm name of a supplied shape's items and whether it is a list.
struct SuppliedTypeName {
  std::string name;
  bool collection = false;
};

SuppliedTypeName supplied_primitive_edm_name(const OperationType& shape, std::string_view namespace_name,
                                             std::string_view type_name) {
  const OperationType& item = item_shape(shape);
  SuppliedTypeName out{{}, shape.kind == OperationType::Kind::list};
  if (item.kind == OperationType::Kind::object) {
    out.name = fmt::format("{}.{}", namespace_name, type_name);
  } else if (const auto edm = catalog::operation_primitive_edm_type(item.scalar)) {
    out.name = std::string(edm->edm_name());
  } else {
    out.name = "Edm.Untyped";  // a primitive operations do not take is never published as one
  }
  return out;
}

bool declares_shape(const OperationValueType& type) {
  return type.kind == OperationValueType::Kind::declared;
}

std::string shape_type_name(std::string_view set_name, std::string_view operation, std::string_view suffix) {
  return fmt::format("{}_{}_{}", set_name, operation, suffix);
}

SuppliedTypeName value_type_name(const OperationValueType& type, const catalog::SetOperation& operation,
                                 std::string_view binding_type, std::string_view namespace_name,
                                 const std::string& shape_name) {
  switch (type.kind) {
    case OperationValueType::Kind::declared: return supplied_primitive_edm_name(type.declared, namespace_name, shape_name);
    case OperationValueType::Kind::edm_name: return {type.name, false};
    case OperationValueType::Kind::entity: return {std::string(binding_type), false};
    case OperationValueType::Kind::entities: return {std::string(binding_type), true};
    case OperationValueType::Kind::named: break;
  }
  const std::string_view owner = operation.own_namespace ? catalog::own_namespace : namespace_name;
  return {fmt::format("{}.{}", owner, type.name), false};
}

/// Returns the default's JSON form when it is a text, number or boolean; a list or a record is
/// appended to `annotations` as a structured default instead, and a null is published nowhere.
std::optional<platform::Json> scalar_default(const ir::Value& value, const OperationType* shape,
                                             std::vector<CsdlAnnotation>& annotations) {
  auto json = catalog::catalog_value_to_json(value, shape, nullptr);
  if (!json || json->is_null()) return std::nullopt;
  if (json->is_array() || json->is_object()) {
    annotations.push_back(CsdlAnnotation{"VorelData.StructuredDefault", std::nullopt,
                                         AnnotationValue::make_json(std::move(*json)), {}});
    return std::nullopt;
  }
  return std::move(*json);
}

}  // namespace

void declare_structured_type(CsdlDocument& document, const OperationType& shape, const std::string& name) {
  const OperationType& record = item_shape(shape);
  if (record.kind != OperationType::Kind::object) return;
  std::vector<CsdlProperty> properties;
  for (const auto& field : record.fields) {
    const std::string nested = fmt::format("{}_{}", name, field.name.view());
    declare_structured_type(document, field.type, nested);
    const auto type = supplied_primitive_edm_name(field.type, document.schema.namespace_name, nested);
    CsdlProperty property;
    property.name = std::string(field.name.view());
    property.type = type.name;
    property.collection = type.collection;
    property.nullable = field.optional;
    // A property's default keeps its JSON form, so a number stays a number.
    if (field.default_value) property.default_value = scalar_default(*field.default_value, &field.type, property.annotations);
    const OperationType& item = item_shape(field.type);
    if (item.kind == OperationType::Kind::scalar && item.scalar.kind == ir::ScalarKind::decimal) {
      property.precision = item.scalar.precision;
      property.scale = item.scalar.scale;
    }
    properties.push_back(std::move(property));
  }
  document.schema.complex_types.push_back(CsdlComplexType{name, std::move(properties), {}});
}

void declare_operation_shapes(CsdlDocument& document, const catalog::SetOperation& operation,
                              std::string_view set_name) {
  for (const auto& parameter : operation.parameters) {
    if (!declares_shape(parameter.type)) continue;
    declare_structured_type(document, parameter.type.declared,
                            shape_type_name(set_name, operation.name, fmt::format("Param_{}", parameter.name)));
  }
  if (operation.result && declares_shape(*operation.result)) {
    declare_structured_type(document, operation.result->declared, shape_type_name(set_name, operation.name, "Result"));
  }
}

CsdlOperation bound_operation_declaration(const catalog::SetOperation& operation, std::string_view binding_type,
                                          std::vector<CsdlAnnotation> annotations, std::string_view namespace_name,
                                          std::string_view set_name) {
  CsdlOperation out;
  out.name = operation.name;
  out.is_function = operation.function;
  out.is_composable = operation.composable;
  out.binding = CsdlBinding{std::string(binding_type), !operation.entity_bound};
  for (const auto& parameter : operation.parameters) {
    const auto type = value_type_name(parameter.type, operation, binding_type, namespace_name,
                                      shape_type_name(set_name, operation.name, fmt::format("Param_{}", parameter.name)));
    CsdlParameter declared;
    declared.name = parameter.name;
    declared.type = type.name;
    declared.collection = type.collection;
    declared.nullable = parameter.nullable;
    declared.optional = parameter.optional;
    if (parameter.default_value) {
      const OperationType* shape = declares_shape(parameter.type) ? &parameter.type.declared : nullptr;
      // A parameter's default is written as text.
      if (auto json = scalar_default(*parameter.default_value, shape, declared.annotations)) {
        declared.default_value = json->is_string() ? *json->if_string() : platform::to_json_text(*json);
      }
    }
    out.parameters.push_back(std::move(declared));
  }
  if (operation.result) {
    const auto type = value_type_name(*operation.result, operation, binding_type, namespace_name,
                                      shape_type_name(set_name, operation.name, "Result"));
    // A delete preview lists one record for each set the delete touches.
    const bool collection = type.collection || operation.kind.kind == catalog::SetOperationKind::Kind::delete_preview;
    out.return_type = CsdlReturnType{type.name, collection, !operation.own_namespace};
  }
  out.annotations = std::move(annotations);
  return out;
}

}  // namespace vorel::metadata
