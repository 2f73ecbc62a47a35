#pragma once
// Construction of the operators that have a file of their own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/residual/context.hpp>
#include <vorel/residual/operator.hpp>

namespace vorel::residual {

[[nodiscard]] Result<OperatorPtr> build_sort(const SharedProgram& program, ir::PlanId node, const Selections& selections,
                                             ResidualContext& ctx, std::optional<std::uint64_t> limit);
[[nodiscard]] Result<OperatorPtr> build_page(const SharedProgram& program, ir::PlanId node, const Selections& selections,
                                             ResidualContext& ctx);
[[nodiscard]] Result<OperatorPtr> build_search(const SharedProgram& program, ir::PlanId node,
                                               const Selections& selections, ResidualContext& ctx);
[[nodiscard]] Result<OperatorPtr> build_expand(const SharedProgram& program, ir::PlanId node,
                                               const Selections& selections, ResidualContext& ctx);
[[nodiscard]] Result<OperatorPtr> build_join(const SharedProgram& program, ir::PlanId node, const Selections& selections,
                                             ResidualContext& ctx);
[[nodiscard]] OperatorPtr make_aggregate(const SharedProgram& program, ir::PlanId node, OperatorPtr input);
[[nodiscard]] OperatorPtr make_window(const SharedProgram& program, ir::PlanId node, OperatorPtr input);
[[nodiscard]] Result<OperatorPtr> walk_hierarchy(const SharedProgram& program, ir::PlanId node,
                                                 const Selections& selections, ResidualContext& ctx);
/// Returns a cursor over rows made by an operator (Values, a hierarchy walk's output).
[[nodiscard]] OperatorPtr make_rows_cursor(SharedRows rows);

/// Returns the node written "plan#{}".
[[nodiscard]] std::string node_text(ir::PlanId node);
/// Returns the name of a plan kind as messages write it ("Filter", "Upsert").
[[nodiscard]] std::string_view kind_name(ir::PlanKind kind);

/// Returns the case-mode codes the program keeps for a node's keys.
[[nodiscard]] const std::vector<std::uint8_t>& key_codes(const ResidualProgram& program, ir::PlanId node);
/// Returns the code at position `i` of a code list, 255 beyond its end.
[[nodiscard]] inline std::uint8_t code_at(const std::vector<std::uint8_t>& codes, std::size_t i) {
  return i < codes.size() ? codes[i] : 255;
}

}  // namespace vorel::residual
