// Plan reports: the nodes of a planned read as a tree with their placements, its fragments, and
// the counts of where its nodes went.
#include <vorel/odata/explain.hpp>

#include <algorithm>
#include <unordered_map>

#include <vorel/ir/plan.hpp>
#include <vorel/planner/planner.hpp>

namespace vorel::odata {
namespace {

NodePlacement placement_of(const planner::PlacementRecord& record) {
  using Kind = planner::PlacementRecord::Kind;
  NodePlacement placement{.fragment = record.fragment};
  switch (record.kind) {
    case Kind::on_backend:
      placement.mode = "pushed";
      placement.backend = std::string(record.backend.view());
      break;
    case Kind::residual:
      placement.mode = "residual";
      if (record.reason) placement.reason = record.reason->label();
      break;
    case Kind::split_filter:
      placement.mode = "split";
      placement.backend = std::string(record.backend.view());
      if (record.reason) placement.reason = record.reason->label();
      placement.second_fragment = record.residual_fragment;
      break;
  }
  return placement;
}

std::vector<ReportFragment> report_fragments(const planner::PlannedQuery& planned) {
  std::vector<ReportFragment> fragments;
  fragments.reserve(planned.fragments.size());
  for (std::size_t i = 0; i < planned.fragments.size(); ++i) {
    const ir::Fragment& fragment = planned.fragments[i];
    ReportFragment report{.backend = std::string(fragment.database.view()),
                          .position = static_cast<std::uint32_t>(i),
                          .is_residual = fragment.database.view() == "residual",
                          .is_root = i == planned.root_fragment};
    for (const ir::Binding& binding : fragment.bindings) report.sources.push_back(binding.from);
    fragments.push_back(std::move(report));
  }
  return fragments;
}

}  // namespace

void ExplainCollector::push(PlanReport report) {
  const std::lock_guard lock(mutex_);
  reports_.push_back(std::move(report));
}

std::vector<PlanReport> ExplainCollector::snapshot() const {
  const std::lock_guard lock(mutex_);
  return reports_;
}

PushdownSummary pushdown_summary(std::span<const planner::PlacementRecord> placements) {
  using Kind = planner::PlacementRecord::Kind;
  PushdownSummary summary;
  for (const planner::PlacementRecord& record : placements) {
    ++summary.placements;
    switch (record.kind) {
      case Kind::on_backend:
        ++summary.pushed;
        if (record.kind_name != "Scan" && record.kind_name != "Native") summary.scan_only = false;
        break;
      case Kind::residual:
        ++summary.residual;
        if (record.reason) ++summary.reasons[record.reason->label()];
        break;
      case Kind::split_filter:
        ++summary.split;
        summary.scan_only = false;
        if (record.reason) ++summary.reasons[record.reason->label()];
        break;
    }
  }
  summary.pushed_ratio =
      summary.placements == 0 ? 1.0 : static_cast<double>(summary.pushed) / static_cast<double>(summary.placements);
  return summary;
}

std::vector<ReportNode> report_nodes(const ir::Plan& plan, ir::PlanId root,
                                     const std::map<std::uint32_t, NodePlacement>& placements) {
  std::vector<ReportNode> nodes;
  if (!plan.contains(root)) return nodes;
  std::vector<ir::PlanId> ids = plan.subtree_ids(root);
  std::ranges::sort(ids, {}, [](ir::PlanId id) { return ir::index(id); });
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children;
  std::unordered_map<std::uint32_t, bool> via_expression;
  for (const ir::PlanId id : ids) {
    if (id == root) continue;
    const auto& owner = plan.owner(id);
    if (!owner) continue;
    std::uint32_t parent = 0;
    if (owner->kind == ir::PlanRef::Kind::node) {
      parent = owner->id;
    } else {
      const auto holder = plan.node_of_expr(owner->expr_id());
      if (!holder) continue;
      parent = ir::index(*holder);
      via_expression[ir::index(id)] = true;
    }
    children[parent].push_back(ir::index(id));
  }
  for (auto& [parent, list] : children) {
    if (list.size() < 2) continue;
    std::vector<ir::PlanId> direct = plan.node(ir::PlanId(parent)).children();
    const auto rank = [&](std::uint32_t child) -> std::size_t {
      const auto found = std::ranges::find(direct, ir::PlanId(child));
      return found == direct.end() ? direct.size() : static_cast<std::size_t>(found - direct.begin());
    };
    std::ranges::stable_sort(list, [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
  }
  struct Visit {
    std::uint32_t id;
    std::optional<std::uint32_t> parent;
    std::uint32_t depth;
  };
  std::vector<Visit> stack{{ir::index(root), std::nullopt, 0}};
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    if (visit.id >= plan.size()) continue;
    ReportNode node{.kind = planner::kind_name(static_cast<std::uint8_t>(plan.node(ir::PlanId(visit.id)).kind())),
                    .parent = visit.parent,
                    .id = visit.id,
                    .depth = visit.depth,
                    .via_expression = via_expression.contains(visit.id)};
    if (auto found = placements.find(visit.id); found != placements.end()) node.placement = found->second;
    nodes.push_back(std::move(node));
    if (auto found = children.find(visit.id); found != children.end()) {
      for (auto child = found->second.rbegin(); child != found->second.rend(); ++child) {
        stack.push_back(Visit{*child, visit.id, visit.depth + 1});
      }
    }
  }
  return nodes;
}

PlanReport build_read_report(const ir::Plan& plan, ir::PlanId root, const planner::PlannedQuery& planned) {
  std::map<std::uint32_t, NodePlacement> placements;
  for (const planner::PlacementRecord& record : planned.placement_records) {
    placements.insert_or_assign(record.node, placement_of(record));
  }
  return PlanReport{.nodes = report_nodes(plan, root, placements),
                    .fragments = report_fragments(planned),
                    .strategy = std::nullopt,
                    .pushdown = pushdown_summary(planned.placement_records)};
}

PlanReport build_unplanned_report(const ir::Plan& plan, ir::PlanId root) {
  return PlanReport{.nodes = report_nodes(plan, root, {})};
}

}  // namespace vorel::odata
