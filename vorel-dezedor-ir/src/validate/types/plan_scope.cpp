#include "validate/types/plan_scope.hpp"

#include <cassert>
#include <charconv>

#include <fmt/format.h>

#include "validate/rules.hpp"

namespace vorel::ir::validate {

std::optional<std::uint64_t> row_shape_index(std::string_view name) {
  constexpr std::string_view prefix = "#row";
  if (name.size() <= prefix.size() || !name.starts_with(prefix)) return std::nullopt;
  std::string_view digits = name.substr(prefix.size());
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (fault != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

SharedText RowShapes::register_shape(const ColumnList& columns) {
  // Typing asks for shapes while it runs; a change that starts inside another is our own fault.
  assert(!changing_);
  changing_ = true;
  std::size_t found = 0;
  while (found < shapes_.size() && !same_columns(shapes_[found], columns)) ++found;
  if (found == shapes_.size()) shapes_.push_back(columns);
  changing_ = false;
  return SharedText(fmt::format("#row{}", found));
}

const ColumnList* RowShapes::shape_of(std::string_view name) const {
  const auto found = row_shape_index(name);
  if (!found || *found >= shapes_.size()) return nullptr;
  return &shapes_[*found];
}

IrType RowShapes::type_of(const ColumnType& type) {
  if (const auto* value = std::get_if<IrType>(&type)) return *value;
  if (const auto* row = std::get_if<NestedRow>(&type)) return IrType::structured(register_shape(row->columns));
  return IrType::collection_of_struct(register_shape(std::get<RowList>(type).columns));
}

ColumnType RowShapes::column_type(const IrType& type) const {
  if (type.kind == IrType::Kind::structured) {
    if (const ColumnList* shape = shape_of(type.struct_name.view())) return NestedRow{*shape};
  }
  if (type.kind == IrType::Kind::collection && type.struct_element) {
    if (const ColumnList* shape = shape_of(type.struct_name.view())) return RowList{*shape};
  }
  return type;
}

std::optional<TypedField> PlanScope::column_field(const std::vector<OutputColumn>& columns, std::string_view field) {
  const OutputColumn* column = find_column(columns, field);
  if (!column) return std::nullopt;
  return TypedField{shapes_.type_of(column->type), column->nullable};
}

std::optional<TypedField> PlanScope::field_type(std::optional<std::string_view> struct_name, std::string_view field) {
  if (!struct_name) return column_field(*scope_, field);
  if (const ColumnList* shape = shapes_.shape_of(*struct_name)) {
    // Copied: registering a nested shape may grow the registry under the reference.
    const ColumnList columns = *shape;
    return column_field(*columns, field);
  }
  auto type = ctx_.schema.record_field(*struct_name, field);
  if (!type) return std::nullopt;
  return TypedField{std::move(*type), true};
}

std::optional<TypedField> PlanScope::subplan_column(PlanId plan) {
  const auto found = ctx_.columns.find(plan);
  if (found == ctx_.columns.end() || found->second->size() != 1) return std::nullopt;
  const OutputColumn& column = found->second->front();
  const auto* type = std::get_if<IrType>(&column.type);
  if (!type) return std::nullopt;
  return TypedField{*type, column.nullable};
}

std::optional<IrType> PlanScope::row_type() { return IrType::structured(shapes_.register_shape(scope_)); }

std::optional<std::int64_t> PlanScope::enum_member(std::string_view enum_type, std::string_view member) {
  return ctx_.schema.enum_member(enum_type, member);
}

// Declared collations of plan columns never reach the typing of a plan's expressions.
std::optional<Collation> PlanScope::field_collation(std::optional<std::string_view>, std::string_view) {
  return std::nullopt;
}

}  // namespace vorel::ir::validate
