// Checks and writes: a write runs on its backend or is refused, never cut.
#include "analyzer.hpp"

#include <algorithm>

namespace vorel::planner::analysis {

Result<Placement> Analyzer::check_rule(PlanId id, const PlanNode& node) {
  using C = BackendCapabilities;
  Group group = merge_children(node);
  if (auto reason = one_backend_group(node, group)) return cut(std::move(*reason));
  const auto& check = *node.get_if<ir::CheckNode>();
  auto row = row_of(check.input);
  if (!row) return std::unexpected(std::move(row.error()));
  const SourceList sources = list(group);
  if (auto reason = require(sources, "mutation.check", [](const C& c) { return c.mutation && c.mutation->check; })) {
    return cut(std::move(*reason));
  }
  if (auto reason = require(sources, "query.computed_fields", [](const C& c) { return c.computed_fields; })) {
    return cut(std::move(*reason));
  }
  for (const ir::CheckRule& rule : check.rules) {
    if (auto reason = walk_expr(rule.when, *row, sources)) return cut(std::move(*reason));
    for (const ir::NamedExpr& param : rule.params) {
      if (auto reason = walk_expr(param.expr, *row, sources)) return cut(std::move(*reason));
    }
  }
  if (check.row) {
    if (auto reason = walk_expr(*check.row, *row, sources)) return cut(std::move(*reason));
  }
  if (group.has_constant_input) {
    if (auto reason = require(sources, "query.values", [](const C& c) { return c.values; })) return cut(std::move(*reason));
  }
  (void)id;
  return on_backend(group);
}

Result<Placement> Analyzer::write_rule(PlanId id, const PlanNode& node) {
  using C = BackendCapabilities;
  const auto index = ir::index(id);
  const std::string_view what = kind_name(std::uint8_t(node.kind()));
  auto refuse = [&](CutReason reason) { return std::unexpected(PlannerError::must_run_on_backend(index, what, std::move(reason))); };
  const SourceKey target = *source_of(node);
  if (target.backend == residual_backend) {
    return std::unexpected(PlannerError::refused(index, "a write to an entity set the residual executor owns"));
  }
  Group group;
  group.merge(target.backend, {target});
  enum class InputState { none, on_backend, cut } input_state = InputState::none;
  std::optional<PlanId> rows;
  if (const auto* insert = node.get_if<ir::InsertNode>()) rows = insert->source;
  if (const auto* upsert = node.get_if<ir::UpsertNode>()) rows = upsert->source;
  if (rows) {
    const Placement& placement = out_.placement(*rows);
    if (placement.kind == PlacementKind::on_backend) {
      group.merge(placement.backend, placement.sources);
      input_state = InputState::on_backend;
    } else if (placement.kind == PlacementKind::residual) {
      input_state = InputState::cut;
    }
  }
  if (const auto* insert = node.get_if<ir::InsertNode>()) {
    for (const ir::NestedInsert& nested : insert->nested) {
      const Placement& placement = out_.placement(nested.plan);
      expect(placement.kind == PlacementKind::on_backend, "a nested insert is an Insert");
      group.merge(placement.backend, placement.sources);
    }
  }
  if (auto reason = subplan_groups(node, group)) return refuse(std::move(*reason));
  if (group.mixed) return refuse(CutReason::of(Kind::mixed_backends));
  auto row = input_row(id, node);
  if (!row) return std::unexpected(std::move(row.error()));
  const SourceList sources = list(group);

  Check from_query;
  if (input_state == InputState::on_backend) {
    from_query = require(sources, "mutation.insert_from_query", [](const C& c) { return c.mutation && c.mutation->insert_from_query; });
    // Rows a source cannot insert from a query are read first and sent as values: the rows
    // input gets a fragment of its own, which feeds the write's Input leaf.
    if (from_query && !require(sources, "query.values", [](const C& c) { return c.values; })) {
      from_query.reset();
      out_.forced_cuts.insert(*rows);
    }
  }
  auto returning = [&](ir::Returning value) -> Check {
    if (value == ir::Returning::nothing) return std::nullopt;
    return require(sources, "mutation.returning", [](const C& c) { return c.mutation && c.mutation->returning; });
  };
  auto values_input = [&]() -> Check {
    if (input_state == InputState::cut) return require(sources, "query.values", [](const C& c) { return c.values; });
    return from_query;
  };
  Check failed;
  if (const auto* insert = node.get_if<ir::InsertNode>()) {
    failed = require(sources, "mutation.insert", [](const C& c) { return c.mutation && c.mutation->insert; });
    if (!failed) failed = returning(insert->returning);
    if (!failed) failed = values_input();
  } else if (const auto* upsert = node.get_if<ir::UpsertNode>()) {
    failed = require(sources, "mutation.upsert", [](const C& c) { return c.mutation && c.mutation->upsert; });
    if (!failed) failed = returning(upsert->returning);
    if (!failed) failed = values_input();
  } else if (const auto* update = node.get_if<ir::UpdateNode>()) {
    failed = require(sources, "mutation.update", [](const C& c) { return c.mutation && c.mutation->update; });
    if (!failed && !update->increments.empty()) {
      failed = require(sources, "mutation.atomic_increment", [](const C& c) { return c.mutation && c.mutation->atomic_increment; });
    }
    if (!failed) failed = criteria(update->selector, *row, sources);
    for (const ir::NamedExpr& item : update->set) {
      if (failed) break;
      const auto kind = arena_.node(item.expr).kind();
      if (kind == ir::ExprKind::literal || kind == ir::ExprKind::param) continue;
      failed = walk_expr(item.expr, *row, sources);
    }
    if (!failed) failed = precondition(update->precondition, *row, sources);
    if (!failed) failed = returning(update->returning);
  } else if (const auto* remove = node.get_if<ir::DeleteNode>()) {
    failed = require(sources, "mutation.delete", [](const C& c) { return c.mutation && c.mutation->delete_; });
    if (!failed) failed = criteria(remove->selector, *row, sources);
    if (!failed) failed = precondition(remove->precondition, *row, sources);
  }
  if (failed) return refuse(std::move(*failed));
  return on_backend(group);
}

Check Analyzer::criteria(const ir::WriteSelector& selector, const ir::ColumnList& row, const SourceList& sources) const {
  if (const auto* where = std::get_if<ir::WhereSelector>(&selector)) {
    if (auto cut = require(sources, "mutation.by_criteria",
                           [](const BackendCapabilities& c) { return c.mutation && c.mutation->by_criteria; })) {
      return cut;
    }
    return walk_expr(where->condition, row, sources);
  }
  for (const ir::KeyExpr& key : std::get<ir::ByKeySelector>(selector).keys) {
    const auto kind = arena_.node(key.expr).kind();
    if (kind == ir::ExprKind::literal || kind == ir::ExprKind::param) continue;
    if (auto cut = walk_expr(key.expr, row, sources)) return cut;
  }
  return std::nullopt;
}

Check Analyzer::precondition(const std::optional<ir::Precondition>& precondition, const ir::ColumnList& row,
                   const SourceList& sources) const {
  if (!precondition) return std::nullopt;
  if (const auto* expected = std::get_if<ir::IfPrecondition>(&*precondition)) {
    if (auto cut = require(sources, "mutation.preconditions.expected_values",
                           [](const BackendCapabilities& c) { return c.preconditions && c.preconditions->expected_values; })) {
      return cut;
    }
    return walk_expr(expected->expr, row, sources);
  }
  return require(sources, "mutation.preconditions.etag_version_column or etag_derived", [](const BackendCapabilities& c) {
    return c.preconditions && (c.preconditions->etag_version_column || c.preconditions->etag_derived);
  });
}

}  // namespace vorel::planner::analysis
