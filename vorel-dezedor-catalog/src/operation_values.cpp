#include <vorel/catalog/operation_values.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/catalog/entity_set.hpp>
#include <vorel/catalog/operation_declaration.hpp>
#include <vorel/catalog/property_value.hpp>
#include <vorel/ir/decimal.hpp>

namespace vorel::catalog {
namespace {

constexpr std::size_t max_value_depth = 128;

std::unexpected<OperationValueError> fail(std::string path, std::string message) {
  return std::unexpected(OperationValueError{std::move(path), std::move(message)});
}

[[nodiscard]] std::expected<ir::Value, OperationValueError> decode_scalar(const ir::ScalarType& scalar, const platform::Json& json,
                                                            const std::string& path) {
  const auto edm = operation_primitive_edm_type(scalar);
  if (!edm) return fail(path, edm.error().message);
  auto value = property_value_from_json(std::nullopt, *edm, json);
  if (!value) return fail(path, std::move(value.error().message));
  if (const auto* decimal = value->get_if<ir::Decimal>()) {
    const auto fitted = ir::fit_decimal_exact(*decimal, scalar.precision, scalar.scale);
    if (!fitted) {
      const std::string failure = fitted.error().kind == ir::DecimalFitError::Kind::scale
                                      ? fmt::format("Scale({})", fitted.error().scale)
                                      : fmt::format("Precision({})", fitted.error().integer_digits);
      return fail(path, fmt::format("decimal exceeds its declared precision or scale ({})", failure));
    }
    return ir::Value::decimal(*fitted);
  }
  return std::move(*value);
}

[[nodiscard]] std::expected<ir::Value, OperationValueError> decode_object(const OperationType& type, const platform::Json& json,
                                                            const std::string& path, std::size_t depth) {
  const platform::JsonObject* object = json.if_object();
  if (!object) return fail(path, "expected an object");
  // Undeclared members are named in name order; annotations ("@odata.type") are ignored.
  std::vector<const platform::JsonMember*> members;
  for (const auto& member : *object) members.push_back(&member);
  std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  for (const auto* member : members) {
    if (member->name.find('@') != std::string::npos) continue;
    const bool declared = std::any_of(type.fields.begin(), type.fields.end(),
                                      [&](const ObjectField& field) { return field.name == member->name; });
    if (!declared) return fail(path + "." + member->name, "an undeclared member is not allowed");
  }
  ir::RowValue row;
  for (const ObjectField& field : type.fields) {
    const std::string member_path = fmt::format("{}.{}", path, field.name.view());
    const platform::Json* member = object->find(field.name.view());
    if (member && !member->is_null()) {
      auto value = decode_operation_params(field.type, *member, member_path, depth + 1);
      if (!value) return std::unexpected(std::move(value.error()));
      row.fields.push_back(std::move(*value));
    } else if (!member && field.default_value) {
      row.fields.push_back(*field.default_value);
    } else if (field.optional) {
      row.fields.push_back(ir::Value::null());
    } else {
      return fail(member_path, "a required value is null or missing");
    }
  }
  return ir::Value(ir::Value::Storage(std::move(row)));
}

[[nodiscard]] std::expected<ir::Value, OperationValueError> decode_list(const OperationType& type, const platform::Json& json,
                                                          const std::string& path, std::size_t depth) {
  const platform::JsonArray* array = json.if_array();
  if (!array) return fail(path, "expected a list");
  std::vector<ir::Value> items;
  for (std::size_t i = 0; i < array->size(); ++i) {
    auto value = decode_operation_params(*type.element, (*array)[i], fmt::format("{}[{}]", path, i), depth + 1);
    if (!value) return std::unexpected(std::move(value.error()));
    items.push_back(std::move(*value));
  }
  switch (type.element->kind) {
    case OperationType::Kind::scalar: {
      auto collection = ir::CollectionValue::make(type.element->scalar, std::move(items));
      if (!collection) return fail(path, collection.error().text());
      return ir::Value(ir::Value::Storage(std::move(*collection)));
    }
    case OperationType::Kind::object: {
      ir::RowsValue rows;
      for (ir::Value& item : items) rows.rows.push_back(std::move(std::get<ir::RowValue>(item.storage()).fields));
      return ir::Value(ir::Value::Storage(std::move(rows)));
    }
    case OperationType::Kind::list: break;
  }
  return fail(path, "directly nested lists are not supported");
}

}  // namespace

std::string OperationValueError::text() const { return fmt::format("{}: {}", path, message); }

std::expected<ir::Value, OperationValueError> decode_operation_params(const OperationType& type, const platform::Json& json,
                                                                      const std::string& path, std::size_t depth) {
  if (depth >= max_value_depth) return fail(path, "the value exceeds the JSON nesting limit");
  switch (type.kind) {
    case OperationType::Kind::scalar: return decode_scalar(type.scalar, json, path);
    case OperationType::Kind::object: return decode_object(type, json, path, depth);
    case OperationType::Kind::list: return decode_list(type, json, path, depth);
  }
  return fail(path, "expected a list");
}

Result<ir::Value> decode_property_member(const CatalogProperty& property, const platform::Json& json) {
  if (!property.list_valued) return property_value_from_json(property.name.view(), property.type, json);
  const platform::JsonArray* array = json.if_array();
  const auto refuse = [](std::string message) { return std::unexpected(Error{ErrorCode::invalid_value, std::move(message)}); };
  if (!array) return refuse(fmt::format("`{}` needs an array of strings", property.name.view()));
  std::vector<ir::Value> items;
  for (std::size_t i = 0; i < array->size(); ++i) {
    const std::string* text = (*array)[i].if_string();
    if (!text) return refuse(fmt::format("`{}[{}]` needs a string", property.name.view(), i));
    items.push_back(ir::Value::string(std::string_view(*text)));
  }
  auto collection = ir::CollectionValue::make(ir::ScalarType::of(ir::ScalarKind::string), std::move(items));
  if (!collection) return refuse(collection.error().text());
  return ir::Value(ir::Value::Storage(std::move(*collection)));
}

Result<EdmType> operation_primitive_edm_type(const ir::ScalarType& scalar) {
  using ir::ScalarKind;
  switch (scalar.kind) {
    case ScalarKind::boolean: return EdmType::of(EdmKind::boolean);
    case ScalarKind::int64: return EdmType::of(EdmKind::int64);
    case ScalarKind::decimal: return EdmType::decimal(scalar.precision, scalar.scale);
    case ScalarKind::double_: return EdmType::of(EdmKind::double_);
    case ScalarKind::string: return EdmType::of(EdmKind::string);
    case ScalarKind::date: return EdmType::of(EdmKind::date);
    case ScalarKind::time_of_day: return EdmType::of(EdmKind::time_of_day);
    case ScalarKind::date_time_offset: return EdmType::of(EdmKind::date_time_offset);
    case ScalarKind::duration: return EdmType::of(EdmKind::duration);
    case ScalarKind::guid: return EdmType::of(EdmKind::guid);
    case ScalarKind::binary: return EdmType::of(EdmKind::binary);
    case ScalarKind::uint128:
    case ScalarKind::json:
    case ScalarKind::enum_: break;
  }
  return std::unexpected(
      Error{ErrorCode::invalid_declaration, fmt::format("{} is not a supported operation primitive", scalar.text())});
}

Result<std::string> operation_type_edm_name(const OperationType& type, std::string_view namespace_name,
                                            std::string_view owner, std::string_view operation) {
  switch (type.kind) {
    case OperationType::Kind::scalar: {
      const auto edm = operation_primitive_edm_type(type.scalar);
      if (!edm) return std::unexpected(edm.error());
      return std::string(edm->edm_name());
    }
    case OperationType::Kind::object: return fmt::format("{}.{}_{}_Result", namespace_name, owner, operation);
    case OperationType::Kind::list: {
      const auto element = operation_type_edm_name(*type.element, namespace_name, owner, operation);
      if (!element) return element;
      return fmt::format("Collection({})", *element);
    }
  }
  return std::string();
}

}  // namespace vorel::catalog
