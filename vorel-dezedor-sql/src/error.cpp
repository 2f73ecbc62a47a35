#include <vorel/sql/error.hpp>

#include <fmt/format.h>

namespace vorel::sql {

std::string SqlError::text() const {
  switch (kind_) {
    case Kind::unsupported: return "unsupported: " + text_;
    case Kind::bind_budget_exceeded:
      return fmt::format("{} statement exceeds its bound-parameter budget of {}", dialect_, max_);
    case Kind::evaluation: return "evaluation error: " + text_;
    case Kind::internal: return "internal error: " + text_;
  }
  return {};
}

namespace {
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}
}  // namespace

std::string SqlError::debug_text() const {
  switch (kind_) {
    case Kind::unsupported: return "Unsupported(" + quoted(text_) + ")";
    case Kind::bind_budget_exceeded:
      return fmt::format("BindBudgetExceeded {{ dialect: {}, max: {} }}", quoted(dialect_), max_);
    case Kind::evaluation: return "Evaluation(" + quoted(text_) + ")";
    case Kind::internal: return "Internal(" + quoted(text_) + ")";
  }
  return {};
}

ir::ExecError to_exec_error(SqlError error) {
  switch (error.kind()) {
    case SqlError::Kind::unsupported: return ir::ExecError::Unsupported{ir::SharedText(error.message())};
    case SqlError::Kind::bind_budget_exceeded: return ir::ExecError::Unsupported{ir::SharedText(error.text())};
    case SqlError::Kind::evaluation: return ir::ExecError::Evaluation{ir::SharedText(error.message())};
    case SqlError::Kind::internal: break;
  }
  return ir::ExecError::Internal{ir::SharedText(error.message())};
}

ir::ExecError with_column_context(ir::ExecError error, std::string_view column) {
  const auto* evaluation = error.get_if<ir::ExecError::Evaluation>();
  if (!evaluation) return error;
  return ir::ExecError::Evaluation{ir::SharedText(fmt::format("column `{}`: {}", column, evaluation->text.view()))};
}

}  // namespace vorel::sql
