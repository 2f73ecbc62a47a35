#pragma once
// The capability tests: each runs over a node's sources in order and names the first lacking one.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/expr.hpp>
#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/plan.hpp>
#include <vorel/ir/validate.hpp>
#include <vorel/planner/capabilities.hpp>
#include <vorel/planner/error.hpp>

namespace vorel::planner {

/// A node's sources in order, each with its record (null: declares nothing).
struct SourceCaps {
  const SourceKey* source = nullptr;
  const BackendCapabilities* caps = nullptr;
};
using SourceList = std::vector<SourceCaps>;
using Check = std::optional<CutReason>;

/// Cuts with `key` at the first source without a record or whose record fails `declares`.
[[nodiscard]] Check require(const SourceList& sources, std::string_view key,
                            const std::function<bool(const BackendCapabilities&)>& declares);
/// Requires the filter section, then `declares` of it.
[[nodiscard]] Check require_filter(const SourceList& sources, std::string_view key,
                                   const std::function<bool(const FilterCaps&)>& declares);

/// Tests one named or code-point collation for one use; an unresolved one cuts as unresolved.
[[nodiscard]] Check check_collation(const SourceList& sources, const ir::Collation& collation, CollationUse use);

/// Tests a scalar type for a use: "equality", "ordering", "arithmetic", "sum" or "avg".
[[nodiscard]] Check check_type_use(const SourceList& sources, const std::optional<ir::IrType>& type, std::string_view use);

/// What a correlated Exists with one key pair needs to be answered as a semi-join.
struct KeyCandidate {
  ir::ScalarType type;
  std::optional<ir::Collation> collation;  // strings only
};
using KeyCandidates = std::map<std::uint32_t, KeyCandidate>;

/// Returns the type of an expression evaluated against `row`, when typing finds one.
[[nodiscard]] std::optional<ir::IrType> expr_type(const ir::ExprArena& arena, ir::ExprId root, const ir::ColumnList& row);

/// Walks an expression tree evaluated against `row` and tests everything it needs; a correlated
/// Exists found in `candidates` may instead be answered as a semi-join.
[[nodiscard]] Check check_expr_caps(const ir::ExprArena& arena, ir::ExprId root, const ir::ColumnList& row,
                                    const SourceList& sources, const KeyCandidates* candidates = nullptr);

/// Returns whether an expression of the tree can raise an error while running (a negation, an
/// arithmetic operation other than divby, a substring call).
[[nodiscard]] bool can_fail(const ir::ExprArena& arena, ir::ExprId root);

/// Returns whether evaluating the expression, or a sub-plan it reads, can fail at run time; a
/// filter is split between a backend and the residual executor only where this does not matter.
[[nodiscard]] bool split_guard(const ir::Plan& plan, ir::ExprId root, const std::vector<std::uint32_t>& known_params);

/// Returns, per expression of a predicate typed against `row`, whether it may be null.
[[nodiscard]] std::vector<bool> conjuncts_nullable(const ir::ExprArena& arena, ir::ExprId predicate,
                                                   const std::vector<ir::ExprId>& conjuncts, const ir::ColumnList& row);

}  // namespace vorel::planner
