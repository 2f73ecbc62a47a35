#include "exec/semi_lookup.hpp"

#include <algorithm>

#include <vorel/ir/expr.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/correlate.hpp>
#include <vorel/residual/key_value.hpp>

#include "exec/scan_order.hpp"

namespace vorel::residual {

std::optional<SemiLookup> find_semi_lookup(const ResidualProgram& program, ir::PlanId filter_id) {
  auto found = scan_filter_conjuncts(program, filter_id);
  if (!found) return std::nullopt;
  const std::vector<ir::ExprId>& conjuncts = *found;
  const auto* filter = program.plan.node(filter_id).get_if<ir::FilterNode>();
  const auto& exprs = program.plan.exprs();
  for (const ir::ExprId conjunct : conjuncts) {
    const auto* exists = exprs.node(conjunct).get_if<ir::ExistsExpr>();
    if (!exists || exists->sub_plan.keys.empty()) continue;
    const ir::PlanId root = exists->sub_plan.plan;
    const auto correlation = program.tables.correlations.find(root);
    if (correlation == program.tables.correlations.end()) continue;
    // Only filters between the root and the leaf: whether a row passes does not depend on the
    // group it is read in.
    ir::PlanId at = root;
    while (const auto* inner = program.plan.node(at).get_if<ir::FilterNode>()) at = inner->input;
    if (at != correlation->second.leaf || program.plan.node(at).kind() != ir::PlanKind::scan) continue;
    SemiLookup lookup;
    lookup.sub_plan = root;
    lookup.inner_positions = correlation->second.inner_positions;
    lookup.outer.inner_positions = correlation->second.outer_positions;
    lookup.outer.doubles = correlation->second.doubles;
    lookup.outer.case_modes = correlation->second.case_modes;
    lookup.outer.leaf = filter->input;
    return lookup;
  }
  return std::nullopt;
}

Result<std::optional<Selections>> select_by_semi_join(const SharedProgram& program, ir::PlanId scan,
                                                      const SemiLookup& lookup, const Selections& selections,
                                                      ResidualContext& ctx) {
  for (const RowSelection& selection : selections) {
    if (selection.leaf == scan) return std::optional<Selections>();
  }
  // The sub-plan run uncorrelated; a failure here is left to the Filter, row by row.
  auto sub = build_operator(program, lookup.sub_plan, {}, ctx);
  if (!sub) return std::optional<Selections>();
  KeyListMap<bool> wanted;
  std::size_t read = 0;
  KeyList key;
  for (;;) {
    auto row = (*sub)->next(ctx);
    if (!row) return std::optional<Selections>();
    if (!*row) break;
    if (++read > max_semi_lookup_rows) return std::optional<Selections>();
    key.clear();
    bool keyed = true;
    for (std::size_t k = 0; k < lookup.inner_positions.size() && keyed; ++k) {
      const std::uint64_t column = lookup.inner_positions[k];
      if (column >= (*row)->values.size()) return std::optional<Selections>();
      auto part = key_of_value((*row)->values[std::size_t(column)], lookup.outer.case_modes[k],
                               lookup.outer.doubles[k] != 0, false);
      if (!part) return std::optional<Selections>();
      if (!*part) keyed = false;
      else key.push_back(std::move(**part));
    }
    if (keyed) wanted.emplace(key, true);
  }
  auto rows = node_rows(ctx, *program, scan);
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto groups = kept_groups(**rows, lookup.outer);
  if (!groups) return std::optional<Selections>();
  auto positions = std::make_shared<std::vector<std::uint64_t>>();
  for (const auto& [wanted_key, unused] : wanted) {
    const auto found = (*groups)->groups.find(wanted_key);
    if (found != (*groups)->groups.end()) positions->insert(positions->end(), found->second->begin(), found->second->end());
  }
  // In stored order, so a scan served in that order stays in it.
  std::ranges::sort(*positions);
  positions->erase(std::unique(positions->begin(), positions->end()), positions->end());
  Selections out = selections;
  out.push_back(RowSelection{scan, std::move(positions)});
  return std::optional<Selections>(std::move(out));
}

}  // namespace vorel::residual
