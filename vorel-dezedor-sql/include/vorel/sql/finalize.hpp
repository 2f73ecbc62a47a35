#pragma once
#include <span>
#include <string>
#include <string_view>

#include <vorel/sql/dialect.hpp>
#include <vorel/sql/error.hpp>
#include <vorel/sql/statement.hpp>

namespace vorel::sql {

/// Numbers the placeholders through the dialect under its parameter budget (exactly the budget
/// passes, one more is refused) and tidies redundant parentheses away.
[[nodiscard]] SqlResult<BoundStatement> finalize_statement(std::span<const Piece> pieces, const Dialect& dialect);
[[nodiscard]] inline SqlResult<BoundStatement> finalize_statement(const Statement& statement, const Dialect& dialect) {
  return finalize_statement(statement.pieces(), dialect);
}

/// Removes parentheses that composition made redundant from a SELECT or WITH statement holding
/// no INSERT; anything it does not model leaves the text as it is. Never fails.
[[nodiscard]] std::string tidy_parentheses(std::string_view sql, bool backslash_escapes);

}  // namespace vorel::sql
