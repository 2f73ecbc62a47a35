#pragma once
#include <expected>
#include <optional>
#include <span>

#include <vorel/ir/expr.hpp>
#include <vorel/ir/typing_error.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::ir {

/// Picks the scalar kind in which two operands of a binary operation are combined; an operand
/// that is not scalar is passed as nothing.
[[nodiscard]] std::optional<ScalarKind> dominant_scalar_kind(std::optional<ScalarKind> a, std::optional<ScalarKind> b) noexcept;

}  // namespace vorel::ir

namespace vorel::ir::typing {

/// Returns Double when either is Double, else Decimal when either is Decimal, else Int64.
[[nodiscard]] ScalarKind combine_numeric(ScalarKind a, ScalarKind b) noexcept;
/// Returns whether two types compare, and whether the comparison is between strings.
[[nodiscard]] std::expected<bool, TypingError> compare_types(const IrType& left, const IrType& right, bool ordered);
/// Returns the result type of an arithmetic operator; nothing when it is not defined.
[[nodiscard]] std::optional<IrType> arith_type(ArithOp op, const IrType& left, const IrType& right);
/// Returns whether a value of type `from` may be cast to `to`.
[[nodiscard]] bool castable(const IrType& from, const IrType& to);
/// Folds one `case` arm's value type into the type accumulated so far.
[[nodiscard]] std::expected<IrType, TypingError> unify_case(const IrType& accumulated, const IrType& value);
/// Returns whether two operands may meet as collections (always, unless both are collections
/// whose elements differ).
[[nodiscard]] bool collection_elements_compatible(const IrType& a, const IrType& b);
/// Types a call of a built-in function over argument types.
[[nodiscard]] std::expected<IrType, TypingError> call_type(Function function, std::span<const IrType> args);
/// Types a database operation over argument types.
[[nodiscard]] std::expected<IrType, TypingError> db_call_type(DbOp op, std::span<const IrType> args);

}  // namespace vorel::ir::typing
