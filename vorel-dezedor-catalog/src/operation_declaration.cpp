#include <vorel/catalog/operation_declaration.hpp>

#include <fmt/format.h>

#include <vorel/catalog/property_value.hpp>
#include <vorel/ir/decimal.hpp>

namespace vorel::catalog {
namespace {

// Declarations nest no deeper than the JSON values that carry them.
constexpr std::size_t max_declared_levels = 128;

constexpr std::string_view does_not_fit = "a default does not fit its supplied operation type";

bool is_unsupported(const ir::ScalarType& scalar) noexcept {
  return scalar.kind == ir::ScalarKind::uint128 || scalar.kind == ir::ScalarKind::json || scalar.kind == ir::ScalarKind::enum_;
}

std::optional<std::string> check_cells(const std::vector<ir::Value>& cells, const std::vector<ObjectField>& fields) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].is_null() && fields[i].optional) continue;
    if (auto message = check_default_fits(cells[i], fields[i].type)) return message;
  }
  return std::nullopt;
}

}  // namespace

OperationType OperationType::of(ir::ScalarType scalar) { return OperationType{.kind = Kind::scalar, .scalar = std::move(scalar)}; }

OperationType OperationType::object(std::vector<ObjectField> fields) {
  return OperationType{.kind = Kind::object, .fields = std::move(fields)};
}

OperationType OperationType::list(OperationType element) {
  return OperationType{.kind = Kind::list, .element = std::make_shared<const OperationType>(std::move(element))};
}

OperationType declared_ir_type(const DeclaredType& type) {
  if (const auto* edm = std::get_if<EdmType>(&type)) return OperationType::of(edm->scalar_type());
  return std::get<OperationType>(type);
}

std::optional<std::string> check_operation_value_type(const OperationType& type) {
  if (type.kind == OperationType::Kind::scalar) return "use an explicit primitive declaration for a scalar operation value";
  if (type.kind == OperationType::Kind::list && type.element->kind == OperationType::Kind::scalar &&
      type.element->scalar.kind == ir::ScalarKind::decimal && (type.element->scalar.precision || type.element->scalar.scale)) {
    return "precision and scale on a top-level primitive list cannot be published";
  }
  return check_declared_type(type, 0);
}

std::optional<std::string> check_declared_type(const OperationType& type, std::size_t depth) {
  if (depth >= max_declared_levels) return "the declaration exceeds the JSON nesting limit";
  switch (type.kind) {
    case OperationType::Kind::scalar:
      if (is_unsupported(type.scalar)) return fmt::format("{} is not a supported operation primitive", type.scalar.text());
      return std::nullopt;
    case OperationType::Kind::list:
      if (type.element->kind == OperationType::Kind::list) return "directly nested lists are not supported";
      return check_declared_type(*type.element, depth + 1);
    case OperationType::Kind::object:
      for (std::size_t i = 0; i < type.fields.size(); ++i) {
        const ObjectField& field = type.fields[i];
        for (std::size_t j = 0; j < i; ++j) {
          if (type.fields[j].name == field.name) return fmt::format("{} is declared twice", field.name.view());
        }
        if (auto message = check_declared_type(field.type, depth + 1)) return message;
        if (!field.default_value) continue;
        if (field.default_value->is_null()) {
          if (!field.optional) return fmt::format("{}: a null default requires optional", field.name.view());
          continue;
        }
        if (auto message = check_default_fits(*field.default_value, field.type)) return message;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> check_default_fits(const ir::Value& value, const OperationType& type) {
  switch (type.kind) {
    case OperationType::Kind::scalar: return check_scalar_default(type.scalar, value);
    case OperationType::Kind::list: {
      const OperationType& element = *type.element;
      if (const auto* collection = value.get_if<ir::CollectionValue>(); collection && element.kind == OperationType::Kind::scalar) {
        for (const ir::Value& item : collection->items) {
          if (item.is_null()) continue;
          if (auto message = check_scalar_default(element.scalar, item)) return message;
        }
        return std::nullopt;
      }
      if (const auto* rows = value.get_if<ir::RowsValue>(); rows && element.kind == OperationType::Kind::object) {
        for (const auto& row : rows->rows) {
          if (row.size() != element.fields.size()) return "an object-list default has the wrong number of cells";
          if (auto message = check_cells(row, element.fields)) return message;
        }
        return std::nullopt;
      }
      return std::string(does_not_fit);
    }
    case OperationType::Kind::object: {
      const auto* row = value.get_if<ir::RowValue>();
      if (!row || row->fields.size() != type.fields.size()) return std::string(does_not_fit);
      return check_cells(row->fields, type.fields);
    }
  }
  return std::string(does_not_fit);
}

std::optional<std::string> check_scalar_default(const ir::ScalarType& type, const ir::Value& value) {
  if (const auto* decimal = value.get_if<ir::Decimal>(); decimal && type.kind == ir::ScalarKind::decimal) {
    const auto fitted = ir::fit_decimal_exact(*decimal, type.precision, type.scale);
    if (fitted) return std::nullopt;
    const std::string failure = fitted.error().kind == ir::DecimalFitError::Kind::scale
                                    ? fmt::format("Scale({})", fitted.error().scale)
                                    : fmt::format("Precision({})", fitted.error().integer_digits);
    return fmt::format("a decimal exceeds its declared precision or scale ({})", failure);
  }
  const ir::IrType found = value.ir_type();
  const bool same = found.kind == ir::IrType::Kind::scalar && found.scalar.kind == type.kind &&
                    (type.kind != ir::ScalarKind::enum_ || found.scalar.enum_name == type.enum_name);
  if (same) return std::nullopt;
  return fmt::format("expected {}, got {}", type.text(), found.text());
}

std::optional<std::string> check_operation_declaration(const OperationDeclaration& declaration) {
  for (const OperationParameter& parameter : declaration.parameters) {
    if (const auto* declared = std::get_if<OperationType>(&parameter.type)) {
      if (auto message = check_operation_value_type(*declared)) return message;
    }
    if (!parameter.default_value) continue;
    const ir::Value& value = *parameter.default_value;
    if (value.is_null()) {
      if (!parameter.optional) return fmt::format("{}: a null default requires optional", parameter.name.view());
      continue;
    }
    if (auto message = check_default_fits(value, declared_ir_type(parameter.type))) return message;
    // An integer default must also lie in the range of a narrower Edm integer type.
    const auto* edm = std::get_if<EdmType>(&parameter.type);
    const auto* integer = value.get_if<std::int64_t>();
    if (edm && integer) {
      const auto number = platform::Json::number_from_text(fmt::format("{}", *integer));
      if (auto converted = property_value_from_json(std::nullopt, *edm, *number); !converted) {
        return std::move(converted.error().message);
      }
    }
  }
  if (declaration.returns && declaration.returns->kind == ReturnDeclaration::Kind::named) {
    return check_operation_value_type(declaration.returns->type);
  }
  return std::nullopt;
}

}  // namespace vorel::catalog
