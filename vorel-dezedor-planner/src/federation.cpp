// What the planner checks once fragments exist: where backends meet, which byte each backend
// fragment carries for its executor, and residual counts and skips over whole tables.
#include <algorithm>
#include <map>
#include <set>

#include "planning.hpp"

namespace vorel::planner {
namespace {

using ir::PlanKind;

bool is_source(PlanKind kind) {
  return kind == PlanKind::scan || kind == PlanKind::native || kind == PlanKind::insert || kind == PlanKind::update ||
         kind == PlanKind::delete_ || kind == PlanKind::upsert;
}

std::vector<SharedText> sorted_unique(std::vector<SharedText> names) {
  std::sort(names.begin(), names.end(), [](const SharedText& a, const SharedText& b) { return a.view() < b.view(); });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

struct NameLess {
  bool operator()(const SharedText& a, const SharedText& b) const { return a.view() < b.view(); }
};
using NameSet = std::set<SharedText, NameLess>;

/// The node a residual chain continues with, or nothing where the chain ends.
std::optional<PlanId> chain_input(const ir::PlanNode& node) {
  switch (node.kind()) {
    case PlanKind::filter:
    case PlanKind::project:
    case PlanKind::expand:
    case PlanKind::window:
    case PlanKind::search:
    case PlanKind::sort:
    case PlanKind::page:
    case PlanKind::count: return node.children().front();
    default: return std::nullopt;
  }
}

/// Whether a page bounds its rows: the token form, or an offset form with a take.
bool bounded_page(const ir::PlanNode& node) {
  const auto* page = node.get_if<ir::PageNode>();
  if (page == nullptr) return false;
  const auto* offset = std::get_if<ir::OffsetPaging>(&page->paging);
  return offset == nullptr || offset->take.has_value();
}

bool zero_literal(const ir::ExprArena& arena, ExprId id) {
  const auto* literal = arena.node(id).get_if<ir::LiteralExpr>();
  if (literal == nullptr) return false;
  const auto* value = literal->value.get_if<std::int64_t>();
  return value != nullptr && *value == 0;
}

}  // namespace

Result<void> find_seams(const ir::Plan& plan, PlanId root, const std::set<std::uint32_t>& semi_joined) {
  const auto ids = plan.subtree_ids(root);
  ir::SeededMap<PlanId, NameSet> backends;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const PlanId id = *it;
    const ir::PlanNode& node = plan.node(id);
    NameSet own;
    if (is_source(node.kind())) {
      const SourceKey source = *source_of(node);
      if (!(source.backend == residual_backend)) own.insert(source.backend);
    }
    std::vector<PlanId> inputs = node.children();
    for (const ExprId expr : node.expr_roots()) {
      for (const auto& [sub, correlated] : expr_subplans(plan.exprs(), expr)) inputs.push_back(sub);
    }
    std::vector<const NameSet*> input_sets;
    for (const PlanId input : inputs) {
      if (const auto found = backends.find(input); found != backends.end() && !found->second.empty()) {
        input_sets.push_back(&found->second);
      }
    }
    NameSet merged = own;
    for (const NameSet* set : input_sets) merged.insert(set->begin(), set->end());
    const NameSet& first = input_sets.empty() ? own : *input_sets.front();
    const bool disagree = std::any_of(input_sets.begin(), input_sets.end(), [&](const NameSet* set) { return *set != first; }) ||
                          (!own.empty() && own != first);
    const bool seam = merged.size() >= 2 && (!own.empty() || input_sets.size() >= 2) && disagree &&
                      !semi_joined.contains(ir::index(id)) && node.kind() != PlanKind::join &&
                      node.kind() != PlanKind::expand;
    if (seam) {
      auto name = merged.begin();
      const SharedText a = *name;
      const SharedText b = *++name;
      std::vector<SharedText> a_sets;
      std::vector<SharedText> b_sets;
      for (const PlanId below : plan.subtree_ids(id)) {
        const ir::PlanNode& source_node = plan.node(below);
        if (!is_source(source_node.kind())) continue;
        const SourceKey source = *source_of(source_node);
        if (source.backend == a) a_sets.push_back(source.set);
        else if (source.backend == b) b_sets.push_back(source.set);
      }
      return std::unexpected(
          PlannerError::single_backend(a.view(), sorted_unique(std::move(a_sets)), b.view(), sorted_unique(std::move(b_sets))));
    }
    backends.insert_or_assign(id, std::move(merged));
  }
  return {};
}

void stamp_fragments(std::vector<ir::Fragment>& fragments, const SourceCache& cache, SourceResolver& resolver) {
  NameSet names;
  for (const ir::Fragment& fragment : fragments) {
    if (!(fragment.database == residual_backend)) names.insert(fragment.database);
  }
  if (names.size() < 2) return;
  for (ir::Fragment& fragment : fragments) {
    if (fragment.database == residual_backend) continue;
    std::uint8_t found = ir::Fragment::unset_source_setting;
    for (const PlanId id : fragment.plan.subtree_ids(fragment.root)) {
      const auto* scan = fragment.plan.node(id).get_if<ir::ScanNode>();
      if (scan == nullptr) continue;
      const CapabilitiesRef caps = cache.find_or_resolve(key_of(scan->source), resolver);
      // The setting is declared only together with its second code.
      if (caps && caps->dialect_codes && caps->dialect_codes->second != 255) found = caps->dialect_codes->setting;
      if (found != ir::Fragment::unset_source_setting) break;
    }
    if (fragment.source_setting == ir::Fragment::unset_source_setting) fragment.source_setting = found;
  }
}

Result<std::vector<UnboundedResidual>> check_unbounded_residual(const std::vector<ir::Fragment>& fragments,
                                                                const SourceCache& cache, SourceResolver& resolver,
                                                                std::uint8_t mode) {
  std::vector<UnboundedResidual> found;
  if (mode == 0) return found;
  for (const ir::Fragment& fragment : fragments) {
    if (!(fragment.database == residual_backend)) continue;
    const ir::Plan& plan = fragment.plan;
    for (std::optional<PlanId> at = fragment.root; at; at = chain_input(plan.node(*at))) {
      const ir::PlanNode& node = plan.node(*at);
      std::string_view label;
      if (const auto* page = node.get_if<ir::PageNode>()) {
        const auto* offset = std::get_if<ir::OffsetPaging>(&page->paging);
        if (offset != nullptr && !zero_literal(plan.exprs(), offset->skip)) label = "$skip";
      } else if (const auto* count = node.get_if<ir::CountNode>(); count && count->mode == ir::CountMode::exact) {
        label = "$count";
      }
      if (label.empty()) continue;

      // Down to the Input the suspect reads; a bounded page on the way bounds the rows.
      std::optional<PlanId> below = node.children().front();
      const ir::InputNode* input = nullptr;
      while (below) {
        const ir::PlanNode& current = plan.node(*below);
        if ((input = current.get_if<ir::InputNode>()) != nullptr) break;
        if (bounded_page(current)) break;
        const bool passes = current.kind() == PlanKind::filter || current.kind() == PlanKind::count ||
                            current.kind() == PlanKind::project || current.kind() == PlanKind::sort ||
                            current.kind() == PlanKind::expand || current.kind() == PlanKind::search ||
                            current.kind() == PlanKind::page || current.kind() == PlanKind::window;
        below = passes ? std::optional<PlanId>(current.children().front()) : std::nullopt;
      }
      if (input == nullptr) continue;
      const auto binding = std::find_if(fragment.bindings.begin(), fragment.bindings.end(),
                                        [&](const ir::Binding& b) { return b.input == input->slot; });
      if (binding == fragment.bindings.end() || binding->from >= fragments.size()) continue;
      const ir::Fragment& producer = fragments[binding->from];
      if (std::any_of(producer.bindings.begin(), producer.bindings.end(),
                      [](const ir::Binding& b) { return b.kind != ir::BindingKind::input; })) {
        continue;
      }
      bool bounded = false;
      for (std::optional<PlanId> top = producer.root; top && !bounded; top = chain_input(producer.plan.node(*top))) {
        bounded = bounded_page(producer.plan.node(*top));
      }
      if (bounded) continue;
      std::vector<SharedText> sets;
      std::vector<SharedText> backends;
      bool readable = false;
      for (const PlanId id : producer.plan.subtree_ids(producer.root)) {
        const auto* scan = producer.plan.node(id).get_if<ir::ScanNode>();
        if (scan == nullptr) continue;
        sets.push_back(scan->source.set);
        backends.push_back(scan->source.database);
        if (!(scan->source.database == residual_backend) && cache.find_or_resolve(key_of(scan->source), resolver)) readable = true;
      }
      if (sets.empty() || !readable) continue;
      found.push_back(UnboundedResidual{sorted_unique(std::move(sets)), sorted_unique(std::move(backends)), label, ir::index(*at)});
    }
  }
  if (mode == 2 && !found.empty()) {
    return std::unexpected(PlannerError::unbounded_residual(found.front().node, found.front().label, found.front().sets));
  }
  return found;
}

}  // namespace vorel::planner
