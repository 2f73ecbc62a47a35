// The planner's entry: source resolution, then the stages in their fixed order.
#include <vorel/planner/planner.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "planning.hpp"

namespace vorel::planner {

void invariant_failed(std::string_view what) {
  std::fprintf(stderr, "query planner invariant broken: %.*s\n", int(what.size()), what.data());
  std::abort();
}

void SourceCache::fill(const SourceKey& source, SourceResolver& resolver) {
  if (map_.contains(source)) return;
  map_.emplace(source, resolver.resolve(source));
}

const BackendCapabilities* SourceCache::get(const SourceKey& source) const {
  const auto found = map_.find(source);
  expect(found != map_.end(), cache_invariant);
  return found->second.get();
}

CapabilitiesRef SourceCache::find_or_resolve(const SourceKey& source, SourceResolver& resolver) const {
  if (const auto found = map_.find(source); found != map_.end()) return found->second;
  return resolver.resolve(source);
}

SourceKey key_of(const ir::SourceRef& source) { return SourceKey{source.set, source.database}; }

std::optional<SourceKey> source_of(const ir::PlanNode& node) {
  if (const auto* scan = node.get_if<ir::ScanNode>()) return key_of(scan->source);
  if (const auto* native = node.get_if<ir::NativeNode>()) return key_of(native->source);
  if (const auto* insert = node.get_if<ir::InsertNode>()) return key_of(insert->target);
  if (const auto* upsert = node.get_if<ir::UpsertNode>()) return key_of(upsert->target);
  if (const auto* update = node.get_if<ir::UpdateNode>()) return key_of(update->target);
  if (const auto* remove = node.get_if<ir::DeleteNode>()) return key_of(remove->target);
  return std::nullopt;
}

std::string_view kind_name(std::uint8_t kind) noexcept {
  static constexpr std::array<std::string_view, 23> names = {
      "Scan", "Native", "Values", "Input", "Filter", "Project", "Join", "Expand", "Aggregate", "Window", "Union", "Search",
      "Sort", "Page", "Count", "Traverse", "Insert", "Update", "Delete", "Upsert", "Invoke", "Check", "Batch"};
  return kind < names.size() ? names[kind] : std::string_view("?");
}

bool flat_columns(const ir::ColumnList& columns) {
  if (!columns) return true;
  for (const ir::OutputColumn& column : *columns) {
    if (!std::holds_alternative<ir::IrType>(column.type)) return false;
    const auto& type = std::get<ir::IrType>(column.type);
    if (type.kind != ir::IrType::Kind::null && type.kind != ir::IrType::Kind::scalar) return false;
  }
  return true;
}

Result<void> check_graph(const ir::FragmentGraph& graph) {
  if (auto checked = graph.check(); !checked) {
    return std::unexpected(PlannerError::wrapped(PlannerErrorCode::graph_check, checked.error().text()));
  }
  return {};
}

Result<PlannedQuery> Planner::plan(const ir::Plan& plan, ir::PlanId root, const ir::PlanColumns& row_types) const {
  expect(plan.contains(root), "the root is a node of the plan");
  if (plan.node(root).kind() == ir::PlanKind::batch) return std::unexpected(PlannerError::is_a_batch(ir::index(root)));

  SourceCache cache;
  for (const ir::PlanId id : plan.subtree_ids(root)) {
    if (auto source = source_of(plan.node(id))) cache.fill(*source, resolver);
  }

  auto analysis = analyze_plan(plan, root, row_types, cache, catalog, param_set);
  if (!analysis) return std::unexpected(std::move(analysis.error()));

  auto emitted = emit_fragments(plan, root, row_types, *analysis, cache, catalog, std::max<std::uint32_t>(key_batch, 1));
  if (!emitted) return std::unexpected(std::move(emitted.error()));

  if (auto seams = find_seams(plan, root, emitted->semi_joined); !seams) return std::unexpected(std::move(seams.error()));

  stamp_fragments(emitted->fragments, cache, resolver);

  ir::FragmentGraph graph{std::move(emitted->fragments), emitted->root_fragment};
  if (auto checked = check_graph(graph); !checked) return std::unexpected(std::move(checked.error()));

  auto warnings = check_unbounded_residual(graph.fragments, cache, resolver, unbounded_residual);
  if (!warnings) return std::unexpected(std::move(warnings.error()));

  return PlannedQuery{std::move(graph.fragments), graph.root, std::move(emitted->placement_records), std::move(*warnings)};
}

}  // namespace vorel::planner
