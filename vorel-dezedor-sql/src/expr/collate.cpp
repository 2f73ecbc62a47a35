#include "collate.hpp"

#include <fmt/format.h>

namespace vorel::sql::detail {

namespace {
SqlError case_mode_error(const LowerCtx& ctx, ir::CaseMode mode) {
  return SqlError::unsupported(fmt::format("case mode {} in {}", ir::op_name(mode), ctx.dialect().display_name()));
}
}  // namespace

SqlResult<std::optional<ResolvedCollation>> resolve_collation(const LowerCtx& ctx, const ir::Collation& c) {
  switch (c.name.kind) {
    case ir::CollationName::Kind::unresolved: return std::unexpected(SqlError::internal("an unresolved collation"));
    case ir::CollationName::Kind::codepoint:
      if (c.case_mode == ir::CaseMode::sensitive) {
        return ResolvedCollation{std::string(ctx.dialect().binary_collation()), false};
      }
      if (c.case_mode == ir::CaseMode::ascii_insensitive && ctx.caps().ascii_fold_allowed) {
        return ResolvedCollation{std::string(ctx.dialect().binary_collation()), true};
      }
      return std::unexpected(case_mode_error(ctx, c.case_mode));
    case ir::CollationName::Kind::named:
      if (c.case_mode != ir::CaseMode::sensitive) return std::unexpected(case_mode_error(ctx, c.case_mode));
      if (ctx.target.collations.contains(std::string(c.name.name.view()))) return std::optional<ResolvedCollation>{};
      return std::unexpected(SqlError::unsupported(
          fmt::format("collation {} on {}", c.name.name.view(), ctx.dialect().display_name())));
  }
  return std::optional<ResolvedCollation>{};
}

Statement wrap_collation(const LowerCtx& ctx, const Statement& expr, std::string_view name, bool fold) {
  if (fold && ctx.caps().fold_with_translate) {
    auto out = Statement::from_str("(translate(");
    out.append(expr);
    out.push_str(", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz'))");
    return out;
  }
  auto out = Statement::from_str(fold ? "(lower((" : "((");
  out.append(expr);
  out.push_str(") COLLATE ");
  out.push_str(name);
  out.push_str(fold ? "))" : ")");
  return out;
}

SqlResult<Statement> apply_collation(const LowerCtx& ctx, const Statement& expr, const std::optional<std::string>& declared,
                                     const ir::Collation& wanted) {
  auto resolved = resolve_collation(ctx, wanted);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return expr;
  const auto& r = **resolved;
  if (r.fold || !declared) return wrap_collation(ctx, expr, r.name, r.fold);
  if (ctx.dialect().same_collation(r.name, *declared)) return expr;
  return wrap_collation(ctx, expr, r.name, false);
}

SqlResult<std::pair<Statement, Statement>> collate_pair(const LowerCtx& ctx, const ir::Collation& c, Side left,
                                                        Side right) {
  auto resolved = resolve_collation(ctx, c);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::pair{std::move(left.expr), std::move(right.expr)};
  const auto& r = **resolved;
  if (r.fold) {
    return std::pair{wrap_collation(ctx, left.expr, r.name, true), wrap_collation(ctx, right.expr, r.name, true)};
  }
  bool differs = false;
  bool equal = false;
  for (const auto* side : {&left, &right}) {
    if (!side->declared) continue;
    if (ctx.dialect().same_collation(r.name, *side->declared)) equal = true;
    else differs = true;
  }
  if (!differs && equal) return std::pair{std::move(left.expr), std::move(right.expr)};
  return std::pair{wrap_collation(ctx, left.expr, r.name, false), std::move(right.expr)};
}

}  // namespace vorel::sql::detail
