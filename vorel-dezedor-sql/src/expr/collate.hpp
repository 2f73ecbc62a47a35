#pragma once
// Putting expressions and comparisons under a collation.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <vorel/ir/expr.hpp>
#include <vorel/sql/lower.hpp>

namespace vorel::sql::detail {

/// Nothing to apply, or a collation name with whether ASCII case is folded.
struct ResolvedCollation {
  std::string name;
  bool fold = false;
};
[[nodiscard]] SqlResult<std::optional<ResolvedCollation>> resolve_collation(const LowerCtx& ctx, const ir::Collation& c);
[[nodiscard]] Statement wrap_collation(const LowerCtx& ctx, const Statement& expr, std::string_view name, bool fold);
[[nodiscard]] SqlResult<Statement> apply_collation(const LowerCtx& ctx, const Statement& expr,
                                                   const std::optional<std::string>& declared, const ir::Collation& wanted);

struct Side {
  Statement expr;
  std::optional<std::string> declared;
};
/// Puts both sides of a comparison under the collation.
[[nodiscard]] SqlResult<std::pair<Statement, Statement>> collate_pair(const LowerCtx& ctx, const ir::Collation& c,
                                                                      Side left, Side right);

}  // namespace vorel::sql::detail
