#pragma once
// The node analysis: where each node of a plan can run, judged by its sources' declarations.
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <vorel/ir/expr_arena.hpp>

#include "caps_check.hpp"
#include "planning.hpp"

namespace vorel::catalog {
class ServiceCatalog;
}

namespace vorel::planner::analysis {

using ir::PlanKind;
using ir::PlanNode;
using Kind = CutReason::Kind;

/// The backend and sources a node gathers from its inputs.
struct Group {
  std::optional<SharedText> backend;
  std::set<SourceKey> sources;
  bool has_constant_input = false;
  bool has_cut_input = false;
  bool mixed = false;

  void merge(const SharedText& name, const std::vector<SourceKey>& added) {
    if (!backend) backend = name;
    else if (!(*backend == name)) mixed = true;
    sources.insert(added.begin(), added.end());
  }
  void merge(const Placement& placement) {
    switch (placement.kind) {
      case PlacementKind::on_backend: merge(placement.backend, placement.sources); break;
      case PlacementKind::follow: has_constant_input = true; break;
      case PlacementKind::residual: has_cut_input = true; break;
    }
  }
};

inline Placement cut(CutReason reason) { return Placement{PlacementKind::residual, {}, {}, std::move(reason)}; }
inline Placement cut(Kind kind) { return cut(CutReason::of(kind)); }
inline Placement on_backend(const Group& group) {
  expect(group.backend.has_value(), "the capability checks above ran only for a group with a backend");
  return Placement{PlacementKind::on_backend, *group.backend, {group.sources.begin(), group.sources.end()}, std::nullopt};
}

inline bool is_plain_path(const ir::ExprArena& arena, ExprId id) {
  const auto* field = arena.node(id).get_if<ir::FieldExpr>();
  return field != nullptr && !field->field.var && !field->field.path.empty();
}

class Analyzer {
 public:
  Analyzer(const ir::Plan& plan, const ir::PlanColumns& row_types, const SourceCache& cache,
           const catalog::ServiceCatalog* catalog, std::vector<std::uint32_t> param_set)
      : plan_(plan), arena_(plan.exprs()), row_types_(row_types), cache_(cache), catalog_(catalog),
        param_set_(std::move(param_set)) {}

  [[nodiscard]] Result<void> walk(PlanId id, std::uint32_t flags);
  PlanAnalysis take() { return std::move(out_); }

 private:
  /// Notes the correlated Exists conditions of a node that could be answered by sending the
  /// outer rows' keys to the inner source in batches.
  void record_key_candidates(PlanId id, const PlanNode& node);
  [[nodiscard]] static const ir::IrType* column_type(const ir::ColumnList& columns, std::string_view name);
  /// Keeps, for a node on a backend that cannot run correlated sub-queries itself, the key
  /// candidates among its expressions; they become semi-joins when the node is emitted.
  void record_decorrelated_keys(const std::vector<ExprId>& roots, const std::vector<SourceKey>& sources);
  [[nodiscard]] Check walk_expr(ExprId expr, const ir::ColumnList& row, const SourceList& sources) const;
  /// A group or partition key: its expression, its type for equality and its collation.
  [[nodiscard]] Check key_expr(ExprId expr, const std::optional<ir::Collation>& collation, const ir::ColumnList& row,
                 const SourceList& sources) const;
  [[nodiscard]] Check measure_argument(const ir::Measure& measure, const ir::ColumnList& row, const SourceList& sources) const;
  SourceList list(const Group& group) const;
  Group merge_children(const PlanNode& node) const;
  [[nodiscard]] Result<ir::ColumnList> row_of(PlanId id) const;
  /// The row a node's expressions are evaluated against.
  [[nodiscard]] Result<ir::ColumnList> input_row(PlanId id, const PlanNode& node) const;
  [[nodiscard]] Result<ir::ColumnList> target_row(PlanId id, const PlanNode& node) const;
  /// Merges the groups of the sub-plans the node's expressions reference; a cut reason when one
  /// cannot run on a backend.
  [[nodiscard]] Check subplan_groups(const PlanNode& node, Group& group) const;
  /// Adds the sub-plans to the group of the node's inputs; a cut reason unless the inputs and
  /// sub-plans all run on one backend.
  [[nodiscard]] Check one_backend_group(const PlanNode& node, Group& group) const;
  /// A sub-plan that can raise an error while running is kept away from the backend, which could
  /// evaluate it for rows the request never reads.
  [[nodiscard]] Check subplan_can_fail(PlanId sub, const Placement& placement) const;
  [[nodiscard]] Result<Placement> analyze_node(PlanId id, const PlanNode& node, std::uint32_t flags);
  [[nodiscard]] Result<Placement> common_rule(PlanId id, const PlanNode& node, std::uint32_t flags);
  [[nodiscard]] Check sort_key(const ir::SortKey& key, const ir::ColumnList& row, const SourceList& sources) const;
  [[nodiscard]] Check kind_checks(PlanId id, const PlanNode& node, const ir::ColumnList& row, const SourceList& sources,
                    std::uint32_t flags) const;
  [[nodiscard]] Check aggregate_checks(const ir::AggregateNode& aggregate, const ir::ColumnList& row, const SourceList& sources) const;
  [[nodiscard]] bool ordered_by_argument(const ir::Measure& measure) const;
  [[nodiscard]] Check expand_checks(const ir::ExpandNode& expand, const SourceList& sources) const;
  /// Whether a statement that reads the parents can read this nested side too.
  [[nodiscard]] bool nested_shape(PlanId top, const SourceList& sources) const;
  [[nodiscard]] Result<Placement> filter_rule(PlanId id, const ir::FilterNode& filter);
  [[nodiscard]] Result<Placement> check_rule(PlanId id, const PlanNode& node);
  [[nodiscard]] Result<Placement> write_rule(PlanId id, const PlanNode& node);
  [[nodiscard]] Check criteria(const ir::WriteSelector& selector, const ir::ColumnList& row, const SourceList& sources) const;
  [[nodiscard]] Check precondition(const std::optional<ir::Precondition>& precondition, const ir::ColumnList& row,
                     const SourceList& sources) const;

  const ir::Plan& plan_;
  const ir::ExprArena& arena_;
  const ir::PlanColumns& row_types_;
  const SourceCache& cache_;
  const catalog::ServiceCatalog* catalog_;
  std::vector<std::uint32_t> param_set_;
  PlanAnalysis out_;
  KeyCandidates candidates_;
};

}  // namespace vorel::planner::analysis
