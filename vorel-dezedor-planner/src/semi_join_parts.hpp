#pragma once
// Helpers shared by the semi-join planning files.
#include <optional>
#include <string_view>
#include <vector>

#include <vorel/ir/expr_arena.hpp>

#include "emit.hpp"

namespace vorel::planner::semi {

using ir::PlanKind;
using ir::PlanNode;

constexpr std::string_view rows_alias{"\0rows", 5};
constexpr std::string_view keys_alias{"\0keys", 5};

inline PlannerError plan_build(const ir::PlanError& error) {
  return PlannerError::wrapped(PlannerErrorCode::plan_build, error.text());
}
inline PlannerError expr_build(const ir::ExprError& error) {
  return PlannerError::wrapped(PlannerErrorCode::expr_build, error.text());
}

inline ir::Collation codepoint() { return ir::Collation{}; }

inline bool is_string(const ir::IrType& type) {
  return type.kind == ir::IrType::Kind::scalar && type.scalar.kind == ir::ScalarKind::string;
}

inline const ir::ColumnDecl* column_named(const ir::InputNode& input, std::string_view name) {
  for (const ir::ColumnDecl& column : input.columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

/// Returns the one-segment column a projection item passes on unchanged, if that is all it does.
inline std::optional<SharedText> passed_column(const ir::ExprArena& arena, ExprId id) {
  const auto* field = arena.node(id).get_if<ir::FieldExpr>();
  if (field == nullptr || field->field.var || field->field.path.size() != 1) return std::nullopt;
  return field->field.path.front();
}

inline SharedText row_number_name() { return SharedText(std::string_view("\0rn", 3)); }

/// Adds what the consumer computes per parent over the matched rows; returns the new top.
[[nodiscard]] Result<PlanId> apply_trim(ir::Plan& plan, PlanId top, const std::vector<SemiJoinKey>& keys, const SemiJoinTrim& trim);

}  // namespace vorel::planner::semi
