#pragma once
// Sub-forms shared by the explain line templates and the lines printed under a node.
#include <optional>
#include <span>
#include <string>

#include <vorel/ir/plan.hpp>

namespace vorel::ir::explain_forms {

/// Appends the expression's text form, or "<missing e{n}>" for an id outside the arena.
void expr(std::string& out, const ExprArena& arena, ExprId id);
/// Appends " {collation}" when there is one.
void collation(std::string& out, const std::optional<Collation>& collation);
/// Appends "{name}={expression}" items joined by ", ".
void named(std::string& out, const ExprArena& arena, std::span<const NamedExpr> items);
/// Appends "(" + "{name} {type}" items + ")".
void columns(std::string& out, std::span<const ColumnDecl> columns);
/// Appends "{expression} {asc|desc} {nulls-first|nulls-last}[ {collation}]" items joined by ", ".
void sort_keys(std::string& out, const ExprArena& arena, std::span<const SortKey> keys);
/// Appends "{set}@{database}".
void source(std::string& out, const SourceRef& source);
/// Appends "count", "sum", ... or "concat[{separator literal}]".
void measure_kind(std::string& out, const MeasureFn& func);
/// Appends "full", "keys" or "nothing".
void returning(std::string& out, Returning mode);
/// Appends "by key(...)" or "where {expression}".
void selector(std::string& out, const ExprArena& arena, const WriteSelector& selector);
/// Appends " if ...", " if-match ...", " if-none-match ..." or nothing.
void precondition(std::string& out, const ExprArena& arena, const std::optional<Precondition>& precondition);

}  // namespace vorel::ir::explain_forms
