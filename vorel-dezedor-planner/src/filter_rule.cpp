// Filters: conjuncts the backend runs, and those left to the residual executor.
#include "analyzer.hpp"

#include <algorithm>
#include <cstdint>

namespace vorel::planner::analysis {

Result<Placement> Analyzer::filter_rule(PlanId id, const ir::FilterNode& filter) {
  Group input;
  input.merge(out_.placement(filter.input));
  if (input.has_cut_input) return cut(Kind::input_residual);
  if (!input.backend) return cut(Kind::no_backend);
  auto row = row_of(filter.input);
  if (!row) return std::unexpected(std::move(row.error()));

  std::vector<ExprId> conjuncts;
  if (const auto* conjunction = arena_.node(filter.predicate).get_if<ir::AndExpr>()) conjuncts = conjunction->items;
  else conjuncts.push_back(filter.predicate);

  struct Conjunct {
    ExprId expr;
    std::optional<CutReason> residual;
    std::vector<SourceKey> sources;
  };
  std::vector<Conjunct> items;
  for (const ExprId expr : conjuncts) {
    Conjunct item{expr, std::nullopt, {}};
    for (const auto& [sub, correlated] : expr_subplans(arena_, expr)) {
      const Placement& placement = out_.placement(sub);
      if (placement.kind != PlacementKind::on_backend) {
        item.residual = CutReason::of(Kind::subplan_residual);
        break;
      }
      if (!(placement.backend == *input.backend)) {
        item.residual = CutReason::of(Kind::mixed_backends);
        break;
      }
      if (auto failing = subplan_can_fail(sub, placement)) {
        item.residual = std::move(failing);
        break;
      }
      item.sources.insert(item.sources.end(), placement.sources.begin(), placement.sources.end());
    }
    items.push_back(std::move(item));
  }

  Group trial;
  for (std::size_t pushable = SIZE_MAX;;) {
    trial = Group{};
    trial.merge(*input.backend, std::vector<SourceKey>(input.sources.begin(), input.sources.end()));
    std::size_t count = 0;
    for (const Conjunct& item : items) {
      if (!item.residual) {
        trial.merge(*input.backend, item.sources);
        ++count;
      }
    }
    if (count == pushable) break;
    pushable = count;
    const SourceList sources = list(trial);
    auto no_filter = require(sources, "query.filter", [](const BackendCapabilities& c) { return c.filter.has_value(); });
    for (Conjunct& item : items) {
      if (item.residual) continue;
      if (no_filter) item.residual = no_filter;
      else item.residual = walk_expr(item.expr, *row, sources);
    }
    if (no_filter) break;
  }

  std::vector<ExprId> pushed;
  std::vector<ExprId> residual;
  std::optional<CutReason> first_reason;
  for (const Conjunct& item : items) {
    if (!item.residual) {
      pushed.push_back(item.expr);
    } else {
      residual.push_back(item.expr);
      if (!first_reason) first_reason = item.residual;
    }
  }
  if (residual.empty()) return on_backend(trial);

  // Pushing part of a filter changes the order conjuncts are evaluated in: a pushed conjunct
  // now also meets rows a residual one would have dropped, and a residual one meets rows a
  // pushed null would have dropped. Split only where no such row can make either fail.
  const bool pushed_can_fail =
      std::any_of(pushed.begin(), pushed.end(), [&](ExprId e) { return split_guard(plan_, e, param_set_); });
  const bool residual_can_fail =
      std::any_of(residual.begin(), residual.end(), [&](ExprId e) { return split_guard(plan_, e, param_set_); });
  const auto nullable = conjuncts_nullable(arena_, filter.predicate, pushed, *row);
  const bool pushed_may_be_null = std::any_of(nullable.begin(), nullable.end(), [](bool n) { return n; });
  if (!pushed.empty() && !pushed_can_fail && (!pushed_may_be_null || !residual_can_fail)) {
    record_decorrelated_keys(pushed, std::vector<SourceKey>(trial.sources.begin(), trial.sources.end()));
    out_.split_filters.insert_or_assign(id, SplitFilter{pushed, residual, *first_reason, *input.backend});
  }
  return cut(std::move(*first_reason));
}

}  // namespace vorel::planner::analysis
