#include <vorel/sql/finalize.hpp>

namespace vorel::sql {

SqlResult<BoundStatement> finalize_statement(std::span<const Piece> pieces, const Dialect& dialect) {
  BoundStatement out;
  const auto budget = dialect.caps().bind_budget;
  for (const auto& piece : pieces) {
    if (const auto* text = std::get_if<std::string>(&piece)) {
      out.sql += *text;
    } else if (const auto* value = std::get_if<ir::Value>(&piece)) {
      if (out.params.size() >= budget) {
        return std::unexpected(SqlError::bind_budget_exceeded(dialect.display_name(), budget));
      }
      auto placeholder = dialect.placeholder(std::uint32_t(out.params.size() + 1), *value);
      if (!placeholder) return std::unexpected(std::move(placeholder.error()));
      out.params.push_back(*value);
      out.sql += *placeholder;
    } else {
      out.marked = true;
    }
  }
  // A dialect whose literal of one backslash is longer than 3 bytes escapes with backslashes.
  const auto backslash = dialect.string_literal("\\");
  const bool escapes = backslash && backslash->size() > 3;
  out.sql = tidy_parentheses(out.sql, escapes);
  return out;
}

}  // namespace vorel::sql
