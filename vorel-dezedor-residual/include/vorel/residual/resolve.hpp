#pragma once
// Expression resolution: turns the names, collations and literal patterns of an expression
// tree into the program's tables, against the fields of the row it will be evaluated over.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <vorel/ir/plan_node.hpp>
#include <vorel/ir/validate.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/program.hpp>

namespace vorel::residual {

/// Resolves the expression tree under `id` in `scope` (the fields of the row it sees) into the
/// tables; the first refusal is returned.
[[nodiscard]] Result<void> resolve_expr(ProgramTables& tables, const ir::Plan& plan, const ir::ColumnList& scope,
                                        ir::ExprId id);

/// Prepares the correlation of `node` (an Expand or a correlated sub-plan root) between the outer
/// scope and the scope of its leaf, stored under `node`.
[[nodiscard]] Result<void> prepare_correlation(ProgramTables& tables, ir::PlanId node, ir::PlanId leaf,
                                               const ir::ColumnList& outer, const ir::ColumnList& inner,
                                               std::span<const ir::KeyPair> keys);

/// Translates a literal regular-expression pattern and compiles it: a construct outside the
/// executor's subset is refused (unsupported); any other outcome, the compiled pattern or the
/// evaluation error of a pattern that does not compile, is kept to be raised at evaluation.
/// Provided by the pattern-matching code.
[[nodiscard]] Result<RegexOutcome> translate_literal_pattern(std::string_view pattern, ir::RegexSyntax syntax,
                                                             ir::CaseMode case_mode);

/// Returns whether an expression is built only of literals, paths, comparisons, not, is-null,
/// is-true, and and or.
[[nodiscard]] bool is_plain_predicate(const ir::Plan& plan, ir::ExprId id);

}  // namespace vorel::residual
