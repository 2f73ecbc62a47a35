// The analysis walk: children and referenced sub-plans first, then the node by the rule of its kind.
#include "analyzer.hpp"

#include <algorithm>

#include <vorel/catalog/service_catalog.hpp>

namespace vorel::planner::analysis {

Result<void> Analyzer::walk(PlanId id, std::uint32_t flags) {
  expect(plan_.contains(id), "only ids taken from the plan reach the analysis");
  const PlanNode& node = plan_.node(id);
  const auto children = node.children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (auto done = walk(children[i], child_flags(node, i, flags)); !done) return done;
  }
  for (const ExprId root : node.expr_roots()) {
    for (const auto& [sub, correlated] : expr_subplans(arena_, root)) {
      if (auto done = walk(sub, correlated ? position::correlated : 0); !done) return done;
    }
  }
  record_key_candidates(id, node);
  auto placement = analyze_node(id, node, flags);
  if (!placement) return std::unexpected(std::move(placement.error()));
  if (placement->kind == PlacementKind::on_backend) record_decorrelated_keys(node.expr_roots(), placement->sources);
  out_.placements.insert_or_assign(id, std::move(*placement));
  return {};
}

/// Notes the correlated Exists conditions of a node that could be answered by sending the
/// outer rows' keys to the inner source in batches.
void Analyzer::record_key_candidates(PlanId id, const PlanNode& node) {
  std::vector<ExprId> exists;
  std::vector<ExprId> stack;
  for (const ExprId root : node.expr_roots()) stack.push_back(root);
  while (!stack.empty()) {
    const ExprId expr = stack.back();
    stack.pop_back();
    const ir::ExprNode& current = arena_.node(expr);
    if (const auto* test = current.get_if<ir::ExistsExpr>()) {
      if (!test->sub_plan.keys.empty()) exists.push_back(expr);
      continue;
    }
    for (const ExprId child : current.children()) stack.push_back(child);
  }
  if (exists.empty()) return;
  auto outer = input_row(id, node);
  if (!outer) return;
  for (const ExprId expr : exists) {
    const ir::SubPlan& sub = arena_.node(expr).get_if<ir::ExistsExpr>()->sub_plan;
    if (sub.keys.size() != 1) continue;
    const ir::KeyPair& key = sub.keys.front();
    PlanId at = sub.plan;
    while (const auto* filter = plan_.node(at).get_if<ir::FilterNode>()) at = filter->input;
    if (plan_.node(at).kind() != PlanKind::scan) continue;
    const auto scan_row = row_types_.find(at);
    if (scan_row == row_types_.end() || !scan_row->second || scan_row->second->empty()) continue;
    const ir::IrType* inner = column_type(scan_row->second, key.inner.view());
    const ir::IrType* outer_type = column_type(*outer, key.outer.view());
    if (inner == nullptr || outer_type == nullptr) continue;
    if (inner->kind != ir::IrType::Kind::scalar || outer_type->kind != ir::IrType::Kind::scalar) continue;
    using SK = ir::ScalarKind;
    const SK kind = inner->scalar.kind;
    if (kind == SK::decimal || kind == SK::double_ || kind == SK::time_of_day || kind == SK::date_time_offset ||
        kind == SK::duration || kind == SK::binary || kind == SK::json) {
      continue;
    }
    if (outer_type->scalar.kind != kind) continue;
    if (kind == SK::enum_ && !(outer_type->scalar.enum_name == inner->scalar.enum_name)) continue;
    std::optional<ir::Collation> collation;
    if (kind == SK::string) collation = key.collation.value_or(ir::Collation{});
    candidates_.insert_or_assign(ir::index(expr), KeyCandidate{inner->scalar, collation});
  }
}

const ir::IrType* Analyzer::column_type(const ir::ColumnList& columns, std::string_view name) {
  if (!columns) return nullptr;
  for (const ir::OutputColumn& column : *columns) {
    if (column.name == name) return std::get_if<ir::IrType>(&column.type);
  }
  return nullptr;
}

/// Keeps, for a node on a backend that cannot run correlated sub-queries itself, the key
/// candidates among its expressions; they become semi-joins when the node is emitted.
void Analyzer::record_decorrelated_keys(const std::vector<ExprId>& roots, const std::vector<SourceKey>& sources) {
  if (candidates_.empty()) return;
  const bool all_correlated = std::all_of(sources.begin(), sources.end(), [&](const SourceKey& source) {
    const BackendCapabilities* caps = cache_.get(source);
    return caps != nullptr && caps->filter && caps->filter->correlated_subquery;
  });
  if (all_correlated) return;
  std::vector<ExprId> stack(roots.begin(), roots.end());
  while (!stack.empty()) {
    const ExprId expr = stack.back();
    stack.pop_back();
    if (const auto found = candidates_.find(ir::index(expr)); found != candidates_.end()) {
      out_.decorrelated_keys.insert_or_assign(expr, found->second.collation);
    }
    for (const ExprId child : arena_.node(expr).children()) stack.push_back(child);
  }
}

SourceList Analyzer::list(const Group& group) const {
  SourceList sources;
  for (const SourceKey& source : group.sources) sources.push_back({&source, cache_.get(source)});
  return sources;
}

Group Analyzer::merge_children(const PlanNode& node) const {
  Group group;
  for (const PlanId child : node.children()) group.merge(out_.placement(child));
  return group;
}

Result<ir::ColumnList> Analyzer::row_of(PlanId id) const {
  const auto found = row_types_.find(id);
  if (found == row_types_.end() || !found->second) return std::unexpected(PlannerError::no_row_type(ir::index(id)));
  return found->second;
}

/// The row a node's expressions are evaluated against.
Result<ir::ColumnList> Analyzer::input_row(PlanId id, const PlanNode& node) const {
  if (node.kind() == PlanKind::join) return row_of(id);
  if (node.kind() == PlanKind::update || node.kind() == PlanKind::delete_) return target_row(id, node);
  const auto children = node.children();
  if (children.empty()) return ir::empty_columns();
  return row_of(children.front());
}

Result<ir::ColumnList> Analyzer::target_row(PlanId id, const PlanNode& node) const {
  if (catalog_ == nullptr) return ir::empty_columns();
  const auto source = source_of(node);
  auto shape = catalog_->find_set(catalog::SetKey{source->set.view(), source->backend.view()});
  if (!shape) return std::unexpected(PlannerError::no_row_type(ir::index(id)));
  auto columns = std::make_shared<std::vector<ir::OutputColumn>>();
  for (const auto& column : shape->columns) columns->push_back({column.name, column.type, column.nullable});
  return ir::ColumnList(std::move(columns));
}

/// Merges the groups of the sub-plans the node's expressions reference; a cut reason when one
/// cannot run on a backend.
Check Analyzer::one_backend_group(const PlanNode& node, Group& group) const {
  if (group.mixed) return CutReason::of(Kind::mixed_backends);
  if (group.has_cut_input) return CutReason::of(Kind::input_residual);
  if (!group.backend) return CutReason::of(Kind::no_backend);
  if (auto reason = subplan_groups(node, group)) return reason;
  if (group.mixed) return CutReason::of(Kind::mixed_backends);
  return std::nullopt;
}

Check Analyzer::subplan_groups(const PlanNode& node, Group& group) const {
  for (const ExprId root : node.expr_roots()) {
    for (const auto& [sub, correlated] : expr_subplans(arena_, root)) {
      const Placement& placement = out_.placement(sub);
      if (placement.kind != PlacementKind::on_backend) return CutReason::of(Kind::subplan_residual);
      if (auto failing = subplan_can_fail(sub, placement)) return failing;
      group.merge(placement.backend, placement.sources);
    }
    if (group.mixed) return CutReason::of(Kind::mixed_backends);
  }
  return std::nullopt;
}

/// A sub-plan that can raise an error while running is kept away from the backend, which could
/// evaluate it for rows the request never reads.
Check Analyzer::subplan_can_fail(PlanId sub, const Placement& placement) const {
  for (const PlanId id : plan_.subtree_ids(sub)) {
    for (const ExprId root : plan_.node(id).expr_roots()) {
      if (can_fail(arena_, root) && !placement.sources.empty()) {
        return CutReason::missing("query.filter.subquery (over a sub-plan that can fail)", placement.sources.front());
      }
    }
  }
  return std::nullopt;
}

Result<Placement> Analyzer::analyze_node(PlanId id, const PlanNode& node, std::uint32_t flags) {
  const auto index = ir::index(id);
  switch (node.kind()) {
    case PlanKind::scan: {
      const SourceKey source = *source_of(node);
      if (source.backend == residual_backend) return cut(Kind::residual_source);
      return Placement{PlacementKind::on_backend, source.backend, {source}, std::nullopt};
    }
    case PlanKind::native: {
      const SourceKey source = *source_of(node);
      if (source.backend == residual_backend) return std::unexpected(PlannerError::refused(index, "a native source on the residual backend"));
      const SourceList sources{{&source, cache_.get(source)}};
      if (auto missing = require(sources, "query.native", [](const BackendCapabilities& c) { return c.native; })) {
        return std::unexpected(PlannerError::must_run_on_backend(index, "Native", std::move(*missing)));
      }
      return Placement{PlacementKind::on_backend, source.backend, {source}, std::nullopt};
    }
    case PlanKind::values: return Placement{};
    case PlanKind::input:
      return std::unexpected(PlannerError::refused(index, "an Input leaf in a logical plan (only the planner creates them)"));
    case PlanKind::batch: return std::unexpected(PlannerError::refused(index, "a Batch below the root"));
    case PlanKind::invoke:
      if (node.get_if<ir::InvokeNode>()->default_plan) {
        return std::unexpected(
            PlannerError::refused(index, "an Invoke with a default plan (no lazily-run fragment binding exists for it)"));
      }
      return cut(Kind::server_operation);
    case PlanKind::filter: return filter_rule(id, *node.get_if<ir::FilterNode>());
    case PlanKind::check: return check_rule(id, node);
    case PlanKind::insert:
    case PlanKind::update:
    case PlanKind::delete_:
    case PlanKind::upsert: return write_rule(id, node);
    default: return common_rule(id, node, flags);
  }
}

}  // namespace vorel::planner::analysis

namespace vorel::planner {


const Placement& PlanAnalysis::placement(PlanId id) const {
  const auto found = placements.find(id);
  expect(found != placements.end(), "no entry found for key");
  return found->second;
}

std::uint32_t child_flags(const ir::PlanNode& node, std::size_t index, std::uint32_t flags) {
  const std::uint32_t low = flags & 0xffffu;
  const std::uint32_t page = flags & position::page_mask;
  const std::uint32_t combined = flags & position::combined;
  switch (node.kind()) {
    case ir::PlanKind::expand: return index == 0 ? (low | combined) : position::nested_side;
    case ir::PlanKind::filter:
    case ir::PlanKind::sort: return low | combined;
    case ir::PlanKind::count:
    case ir::PlanKind::project: return low | page | combined;
    case ir::PlanKind::join: return index == 0 ? (low | position::combined) : position::combined;
    case ir::PlanKind::aggregate: return low | position::combined;
    case ir::PlanKind::search:
    case ir::PlanKind::window: return low | combined;
    case ir::PlanKind::page: {
      const bool token = std::holds_alternative<ir::TokenPaging>(node.get_if<ir::PageNode>()->paging);
      return low | (token ? position::keyset_page : 0) | combined;
    }
    case ir::PlanKind::union_:
    case ir::PlanKind::traverse: return position::combined;
    default: return 0;
  }
}

std::vector<std::pair<PlanId, bool>> expr_subplans(const ir::ExprArena& arena, ExprId root) {
  std::vector<std::pair<PlanId, bool>> found;
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const ir::ExprNode& node = arena.node(id);
    if (const ir::SubPlan* sub = node.sub_plan()) found.emplace_back(sub->plan, !sub->keys.empty());
    const auto children = node.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return found;
}

bool carries_expand_counts(const ir::Plan& plan, PlanId node) {
  auto holds_exact_count = [&](PlanId top) {
    std::vector<PlanId> stack{top};
    while (!stack.empty()) {
      const PlanId id = stack.back();
      stack.pop_back();
      const ir::PlanNode& current = plan.node(id);
      if (const auto* count = current.get_if<ir::CountNode>(); count && count->mode == ir::CountMode::exact) return true;
      for (const PlanId child : current.children()) stack.push_back(child);
    }
    return false;
  };
  std::vector<PlanId> stack{node};
  while (!stack.empty()) {
    const PlanId id = stack.back();
    stack.pop_back();
    const ir::PlanNode& current = plan.node(id);
    if (const auto* expand = current.get_if<ir::ExpandNode>(); expand && holds_exact_count(expand->each)) return true;
    for (const PlanId child : current.children()) stack.push_back(child);
  }
  return false;
}

Result<PlanAnalysis> analyze_plan(const ir::Plan& plan, PlanId root, const ir::PlanColumns& row_types,
                                  const SourceCache& cache, const catalog::ServiceCatalog* catalog,
                                  const std::vector<std::uint32_t>& param_set) {
  analysis::Analyzer analyzer(plan, row_types, cache, catalog, param_set);
  if (auto done = analyzer.walk(root, 0); !done) return std::unexpected(std::move(done.error()));
  return analyzer.take();
}

}  // namespace vorel::planner
