#pragma once
// Conditions, values and literals of IR expressions in SQL.
#include <optional>
#include <vector>

#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/typing.hpp>
#include <vorel/sql/lower.hpp>

namespace vorel::sql {

/// The columns an expression may name, and the typing of the plan's expressions in them.
struct Scope {
  const std::vector<SelectColumn>& columns;
  const ir::ExprTypes& types;
};

/// Types the expression tree at `root` against the columns in scope.
[[nodiscard]] SqlResult<ir::ExprTypes> type_in_scope(const LowerCtx& ctx, const std::vector<SelectColumn>& columns,
                                                     ir::ExprId root);

/// A condition for WHERE or ON: negations pushed down to the comparisons, NULL cases spelt out
/// so that a negated filter keeps exactly the rows the IR keeps.
[[nodiscard]] SqlResult<Statement> render_predicate(LowerCtx& ctx, const Scope& scope, ir::ExprId id, bool negated);
/// The expression as a condition.
[[nodiscard]] SqlResult<Statement> render_condition(LowerCtx& ctx, const Scope& scope, ir::ExprId id);
/// The expression as a value.
[[nodiscard]] SqlResult<Statement> render_value(LowerCtx& ctx, const Scope& scope, ir::ExprId id);
/// One value: the typed NULL, TRUE or FALSE as text, anything else as a bound parameter.
[[nodiscard]] SqlResult<Statement> render_literal(const LowerCtx& ctx, const ir::Value& value,
                                                  const std::optional<ir::IrType>& type);
/// Whether the expression reads a sub-plan (Exists, a scalar sub-query, In over a sub-plan).
[[nodiscard]] bool has_subquery(const ir::ExprArena& arena, ir::ExprId id);
/// Whether the expression reads no column and no sub-plan.
[[nodiscard]] bool is_constant_expr(const ir::ExprArena& arena, ir::ExprId id);
/// One comparison in the dialect's form; `unknown_is_false` when used as a filter.
[[nodiscard]] SqlResult<Statement> render_compare(LowerCtx& ctx, const Scope& scope, ir::CompareOp op, ir::ExprId lhs,
                                                  ir::ExprId rhs, const std::optional<ir::Collation>& collation,
                                                  bool unknown_is_false);
/// Whether the expression is known never to be NULL; an unbound parameter is an error.
[[nodiscard]] SqlResult<bool> known_not_null(const LowerCtx& ctx, const Scope& scope, ir::ExprId id);
/// The order key of one sort item.
[[nodiscard]] SqlResult<OrderKey> lower_sort_key(LowerCtx& ctx, const std::vector<SelectColumn>& columns,
                                                 const ir::SortKey& item);
/// The condition that admits only rows after `position` in the order of `keys`.
[[nodiscard]] SqlResult<Statement> keyset_predicate(LowerCtx& ctx, const std::vector<OrderKey>& keys,
                                                    const std::vector<ir::Value>& position);
/// Resolves a field path against the columns in scope.
[[nodiscard]] SqlResult<const SelectColumn*> resolve_field_path(const std::vector<SelectColumn>& columns,
                                                                const ir::FieldRef& path);
/// LIKE-pattern escaping of a text: every %, _ and backslash gets a backslash before it.
[[nodiscard]] std::string escape_like_text(std::string_view text);

}  // namespace vorel::sql
