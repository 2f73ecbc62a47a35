#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/ir/ids.hpp>
#include <vorel/ir/text_sink.hpp>

namespace vorel::ir {

class Plan;

/// Returns the one explain line of node `id` (no indentation, no newline); `id` must be a node of `plan`.
[[nodiscard]] std::string explain(const Plan& plan, PlanId id);

/// Writes the explain lines of `id` and everything below it, indented two spaces per level from
/// `depth`, the first line prefixed "{label}: " when a label is given. Unknown ids and nesting
/// beyond the plan's depth limit print a marker line in place of the subtree.
void explain_tree(TextSink& sink, const Plan& plan, PlanId id, std::uint32_t depth,
                  std::optional<std::string_view> label = std::nullopt);

}  // namespace vorel::ir
