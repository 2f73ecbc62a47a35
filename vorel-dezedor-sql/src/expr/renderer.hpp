#pragma once
// The recursive renderer of IR expressions and the small operand forms it shares.
#include <optional>
#include <string>

#include <vorel/ir/expr.hpp>
#include <vorel/sql/expr.hpp>

namespace vorel::sql::detail {

[[nodiscard]] std::optional<ir::IrType> type_of(const Scope& scope, ir::ExprId id);
[[nodiscard]] std::optional<ir::ScalarKind> scalar_kind(const Scope& scope, ir::ExprId id);
/// "None" or "Some(Kind)".
[[nodiscard]] std::string kind_debug(std::optional<ir::ScalarKind> kind);
[[nodiscard]] SqlResult<ir::Value> bound_param_value(const LowerCtx& ctx, ir::ParamId id);
/// The constant a literal or an unreplaced parameter holds; nothing for other expressions.
[[nodiscard]] SqlResult<std::optional<ir::Value>> constant_value(const LowerCtx& ctx, ir::ExprId id);
/// The declared scale of a decimal held as a scaled integer: a column the path names, or a
/// negation or choice whose type keeps one declared scale.
[[nodiscard]] std::optional<std::uint8_t> scaled_column_scale(const LowerCtx& ctx, const Scope& scope, ir::ExprId id);
/// False for anything but a path, and for a path to a decimal column held as a scaled integer.
[[nodiscard]] bool is_native_decimal_column(const LowerCtx& ctx, const Scope& scope, ir::ExprId id);
/// The declared collation of the column an operand reads (through tolower and toupper).
[[nodiscard]] std::optional<std::string> declared_collation(const LowerCtx& ctx, const Scope& scope, ir::ExprId id);

/// The collation that orders decimal texts by value (registered on each SQLite connection).
inline constexpr std::string_view decimal_collation = "vorel_decimal";
/// On a database holding scaled decimals, a Decimal that is exact decimal text: arithmetic,
/// negation and choices, and a column without a declared scale (a computed column read back from
/// a derived table, or decimals stored as text).
[[nodiscard]] bool decimal_as_text(const LowerCtx& ctx, const Scope& scope, ir::ExprId id);
/// A numeric expression as exact decimal text (NULL stays NULL), without a collation.
[[nodiscard]] SqlResult<Statement> decimal_operand(LowerCtx& ctx, const Scope& scope, ir::ExprId id);
/// The same, ordered by value: "(text COLLATE vorel_decimal)".
[[nodiscard]] SqlResult<Statement> render_decimal_text(LowerCtx& ctx, const Scope& scope, ir::ExprId id);
[[nodiscard]] Statement collated_decimal(Statement text);
/// A comparison of which one side is a decimal, on a database holding scaled decimals.
[[nodiscard]] SqlResult<Statement> scaled_compare(LowerCtx& ctx, const Scope& scope, ir::CompareOp op, ir::ExprId lhs,
                                                  ir::ExprId rhs);
/// A scaled integer x at scale s against the constant m / 10^t, exact without touching x.
[[nodiscard]] Statement compare_scaled_constant(const LowerCtx& ctx, ir::CompareOp op, const Statement& x,
                                                std::uint32_t s, __int128 m, std::uint32_t t);
/// An Int64 or Decimal constant as a parameter holding its decimal text; NULL as the text NULL.
[[nodiscard]] Statement decimal_text_param(const ir::Value& value);

/// "((a) OP (b))".
[[nodiscard]] Statement render_infix(const Statement& a, const Statement& b, std::string_view op);
/// "CAST(x AS type)".
[[nodiscard]] Statement render_cast(const Statement& x, std::string_view type);
[[nodiscard]] Statement int64_operand(const LowerCtx& ctx, ir::ExprId id, const Statement& rendered);
[[nodiscard]] Statement string_param(std::string text);

// String matching.
[[nodiscard]] SqlResult<Statement> render_like(const LowerCtx& ctx, const Statement& subject,
                                               const std::optional<std::string>& declared, const Statement& pattern,
                                               const ir::Collation& collation);
[[nodiscard]] std::string even_trailing_backslashes(const LowerCtx& ctx, std::string text);
[[nodiscard]] Statement even_trailing_backslashes_sql(const LowerCtx& ctx, const Statement& pattern);
[[nodiscard]] Statement escape_like_sql(const Statement& text);
[[nodiscard]] Statement concat_strings(const LowerCtx& ctx, const std::vector<Statement>& operands);
[[nodiscard]] SqlResult<Statement> render_call(LowerCtx& ctx, const Scope& scope, ir::ExprId id, const ir::CallExpr& call);
[[nodiscard]] SqlResult<Statement> render_in(LowerCtx& ctx, const Scope& scope, ir::ExprId id, const ir::InExpr& in);
[[nodiscard]] SqlResult<Statement> render_regex(LowerCtx& ctx, const Scope& scope, const ir::RegexExpr& regex);
/// A call over non-text values that reads nothing of the row, evaluated now into its value.
[[nodiscard]] SqlResult<Statement> constant_call(LowerCtx& ctx, const Scope& scope, ir::ExprId id);
/// A sub-plan as a SELECT, tied to the enclosing row by its key pairs; for an existence test
/// the select list is the placeholder alone.
[[nodiscard]] SqlResult<Statement> render_correlated_subplan(LowerCtx& ctx, const Scope& scope, const ir::SubPlan& sub,
                                                             bool existence);

}  // namespace vorel::sql::detail
