#pragma once
// The node rules and the checks they share; reached only through validate::dispatch.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <vorel/ir/plan.hpp>
#include <vorel/ir/validate.hpp>

namespace vorel::ir::validate {

enum class ExprMode : std::uint8_t { predicate, value };

/// The type an expression checked in plan scope gave, with its nullability.
struct ExprOutcome {
  ColumnType type;
  bool nullable = true;
};

/// Validates the sub-plans an expression names, types it against `scope` and reports every
/// problem under `role` for `node`; nothing when the expression has errors.
std::optional<ExprOutcome> check_expr_in_scope(ValidationCtx& ctx, PlanId node, const ColumnList& scope, ExprId expr,
                                               ExprMode mode, std::string_view role);
/// Returns the column names at a sub-plan's correlation leaf, or nothing; `expected` is the set
/// an expansion must read there.
std::optional<std::vector<SharedText>> correlation_leaf_columns(ValidationCtx& ctx, PlanId node, PlanId sub_plan,
                                                                const SourceRef* expected);

ValidateError rule_error(std::string_view role, std::string_view message);
ValidateError role_error(ValidateError::Kind kind, std::string_view role);
ValidateError name_error(ValidateError::Kind kind, const SharedText& name);
ValidateError type_error(ValidateError::Kind kind, std::string_view role, const IrType& type);
/// Returns the first column of that name, or nothing.
const OutputColumn* find_column(const std::vector<OutputColumn>& columns, std::string_view name);
ColumnList share(std::vector<OutputColumn> columns);

void check_column_declarations(ValidationCtx& ctx, PlanId node, const std::vector<ColumnDecl>& columns);
std::optional<SetColumns> resolve_entity_set(ValidationCtx& ctx, PlanId node, const SourceRef& set);
void check_constant_cell(ValidationCtx& ctx, PlanId node, ExprId expr, std::uint64_t row, std::uint64_t column);
ColumnList project_items(ValidationCtx& ctx, PlanId node, const std::vector<NamedExpr>& items, const ColumnList& scope,
                         std::string_view role);
void check_key_comparable(ValidationCtx& ctx, PlanId node, const std::optional<IrType>& type,
                          const std::optional<Collation>& collation, std::string_view role);
void check_ordering_collation(ValidationCtx& ctx, PlanId node, const IrType& type, bool has_collation, std::string_view role);
void check_order_keys(ValidationCtx& ctx, PlanId node, const std::vector<SortKey>& keys, const ColumnList& scope,
                      std::string_view role);
std::optional<IrType> value_column_type(ValidationCtx& ctx, PlanId node, const std::vector<OutputColumn>& columns,
                                        const SharedText& name, std::string_view role);
bool same_key_type(const IrType& a, const IrType& b);
IrType measure_type(ValidationCtx& ctx, PlanId node, MeasureFn::Kind kind, const std::optional<ExprId>& arg,
                    bool has_collation, const ColumnList& scope, std::string_view role);
void check_page_bound(ValidationCtx& ctx, PlanId node, ExprId expr, bool any_value);

/// The type an expression outcome gives as a value type; nothing for rows.
const IrType* value_type(const ColumnType& type);

ColumnList scan_rule(ValidationCtx& ctx, PlanId id, const ScanNode& node);
ColumnList native_rule(ValidationCtx& ctx, PlanId id, const NativeNode& node);
ColumnList values_rule(ValidationCtx& ctx, PlanId id, const ValuesNode& node);
ColumnList input_rule(ValidationCtx& ctx, PlanId id, const InputNode& node);
ColumnList filter_rule(ValidationCtx& ctx, PlanId id, const FilterNode& node);
ColumnList project_rule(ValidationCtx& ctx, PlanId id, const ProjectNode& node);
ColumnList join_rule(ValidationCtx& ctx, PlanId id, const JoinNode& node);
ColumnList expand_rule(ValidationCtx& ctx, PlanId id, const ExpandNode& node);
ColumnList aggregate_rule(ValidationCtx& ctx, PlanId id, const AggregateNode& node);
ColumnList window_rule(ValidationCtx& ctx, PlanId id, const WindowNode& node);
ColumnList union_rule(ValidationCtx& ctx, PlanId id, const UnionNode& node);
ColumnList search_rule(ValidationCtx& ctx, PlanId id, const SearchNode& node);
ColumnList sort_rule(ValidationCtx& ctx, PlanId id, const SortNode& node);
ColumnList page_rule(ValidationCtx& ctx, PlanId id, const PageNode& node);
ColumnList count_rule(ValidationCtx& ctx, PlanId id, const CountNode& node);
ColumnList traverse_rule(ValidationCtx& ctx, PlanId id, const TraverseNode& node);
/// Checks a batch: its position, operations, dependencies with their bindings, and atomic groups.
ColumnList batch_rule(ValidationCtx& ctx, PlanId id, const BatchNode& node, NodePosition position);
ColumnList insert_rule(ValidationCtx& ctx, PlanId id, const InsertNode& node);
ColumnList update_rule(ValidationCtx& ctx, PlanId id, const UpdateNode& node);
ColumnList delete_rule(ValidationCtx& ctx, PlanId id, const DeleteNode& node);
ColumnList upsert_rule(ValidationCtx& ctx, PlanId id, const UpsertNode& node);
ColumnList invoke_rule(ValidationCtx& ctx, PlanId id, const InvokeNode& node, NodePosition position);
ColumnList check_rule(ValidationCtx& ctx, PlanId id, const CheckNode& node);

}  // namespace vorel::ir::validate
