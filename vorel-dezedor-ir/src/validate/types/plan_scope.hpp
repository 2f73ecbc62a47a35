#pragma once
// The typing environment of an expression inside a plan node, with the "#row<N>" shapes through
// which nested rows travel in typing, which knows only IR types.
#include <optional>
#include <string_view>
#include <vector>

#include <vorel/ir/typing.hpp>
#include <vorel/ir/validate.hpp>

namespace vorel::ir::validate {

/// The row shapes registered while one expression is typed; each is named "#row" and its index.
class RowShapes {
 public:
  /// Returns the name of an equal registered shape, registering `columns` when there is none.
  SharedText register_shape(const ColumnList& columns);
  /// Returns the shape a "#row<N>" name denotes, or nothing.
  [[nodiscard]] const ColumnList* shape_of(std::string_view name) const;
  [[nodiscard]] IrType type_of(const ColumnType& type);
  /// Turns a struct type, or a collection of one, naming a shape back into rows.
  [[nodiscard]] ColumnType column_type(const IrType& type) const;

 private:
  std::vector<ColumnList> shapes_;
  bool changing_ = false;
};

/// Returns the shape index a "#row<N>" name carries ("#row+1" too), or nothing.
std::optional<std::uint64_t> row_shape_index(std::string_view name);

class PlanScope final : public TypeEnv {
 public:
  PlanScope(const ColumnList& scope, ValidationCtx& ctx, RowShapes& shapes) : scope_(scope), ctx_(ctx), shapes_(shapes) {}

  std::optional<TypedField> field_type(std::optional<std::string_view> struct_name, std::string_view field) override;
  std::optional<TypedField> subplan_column(PlanId plan) override;
  std::optional<IrType> row_type() override;
  std::optional<std::int64_t> enum_member(std::string_view enum_type, std::string_view member) override;
  std::optional<Collation> field_collation(std::optional<std::string_view> struct_name, std::string_view field) override;

 private:
  std::optional<TypedField> column_field(const std::vector<OutputColumn>& columns, std::string_view field);

  const ColumnList& scope_;
  ValidationCtx& ctx_;
  RowShapes& shapes_;
};

}  // namespace vorel::ir::validate
