#pragma once
// The structural text of a condition tree that refusal messages embed, for example
// Cmp { op: Eq, lhs: Path { root: Default, hops: [], field: "owner" }, rhs: UserId }.
#include <string>

#include <vorel/ir/fwd.hpp>

namespace vorel::rules {

struct Cond;
struct RelationStep;

/// Returns the node's text: bare names for kinds without fields, Name(field) for one unnamed
/// field, Name { field: text, ... } for named fields; texts quoted, lists in brackets, optional
/// fields as None or Some(...).
[[nodiscard]] std::string cond_text(const Cond& node);
/// Returns a step's text: Ref { via: "key" } or Children { entity: "E", via: "key" }.
[[nodiscard]] std::string relation_step_text(const RelationStep& step);
/// Returns a value's text: Null, or the kind's name with the payload in parentheses (Int64(5),
/// String("a")).
[[nodiscard]] std::string value_debug_text(const ir::Value& value);
/// Returns the text in double quotes with quotes, backslashes and control characters escaped.
[[nodiscard]] std::string quoted_text(std::string_view text);

}  // namespace vorel::rules
