#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <vorel/ir/exec_error.hpp>

namespace vorel::sql {

/// The one error of SQL generation: a refusal, a parameter budget overflow, a value that
/// cannot be computed, or a broken invariant.
class SqlError {
 public:
  enum class Kind : std::uint8_t { unsupported, bind_budget_exceeded, evaluation, internal };

  [[nodiscard]] static SqlError unsupported(std::string text) { return SqlError(Kind::unsupported, std::move(text)); }
  [[nodiscard]] static SqlError evaluation(std::string text) { return SqlError(Kind::evaluation, std::move(text)); }
  [[nodiscard]] static SqlError internal(std::string text) { return SqlError(Kind::internal, std::move(text)); }
  [[nodiscard]] static SqlError bind_budget_exceeded(std::string_view dialect, std::uint32_t max) {
    SqlError e(Kind::bind_budget_exceeded, {});
    e.dialect_ = dialect;
    e.max_ = max;
    return e;
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The payload text of the three text variants; empty for a budget overflow.
  [[nodiscard]] const std::string& message() const noexcept { return text_; }
  [[nodiscard]] std::string_view dialect() const noexcept { return dialect_; }
  [[nodiscard]] std::uint32_t max() const noexcept { return max_; }
  /// "unsupported: {}", "{dialect} statement exceeds its bound-parameter budget of {max}",
  /// "evaluation error: {}", "internal error: {}".
  [[nodiscard]] std::string text() const;
  /// The structural form: Unsupported("x"), BindBudgetExceeded { dialect: "SQLite", max: 30000 }.
  [[nodiscard]] std::string debug_text() const;

  friend bool operator==(const SqlError&, const SqlError&) = default;

 private:
  SqlError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::string_view dialect_;
  std::uint32_t max_ = 0;
};

template <class T>
using SqlResult = std::expected<T, SqlError>;

/// The shared execution error of a SQL error: a budget overflow becomes an unsupported request
/// carrying the whole budget text, the other variants keep their own text. (The execution error
/// lives below this library, so the conversion lives here.)
[[nodiscard]] ir::ExecError to_exec_error(SqlError error);

/// Names the column whose value failed to decode: an evaluation error's message becomes
/// "column `{}`: {}"; every other error comes back unchanged.
[[nodiscard]] ir::ExecError with_column_context(ir::ExecError error, std::string_view column);

}  // namespace vorel::sql
