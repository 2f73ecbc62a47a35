// Semi-joins: an expansion whose nested rows live on a backend fetches only the children of the
// parents at hand, in batches of key rows bound into the child's own statement.
#include "semi_join_parts.hpp"

#include <algorithm>
#include <bit>

namespace vorel::planner {

using namespace semi;

Result<PlanId> Emitter::build_residual_expand(OpenFragment& open, PlanId node, std::uint32_t flags) {
  const auto& expand = *plan_.node(node).get_if<ir::ExpandNode>();
  record_placement(node, open.index, std::nullopt, flags);
  auto parent = place_child(open, std::nullopt, expand.input, (flags & 0xffffu) | (flags & position::combined));
  if (!parent) return std::unexpected(std::move(parent.error()));
  const auto saved = last_cut_scan_;
  last_cut_scan_.reset();
  auto child = place_child(open, std::nullopt, expand.each, position::nested_side);
  const auto cut = last_cut_scan_;
  last_cut_scan_ = saved;
  if (!child) return std::unexpected(std::move(child.error()));
  auto planned = plan_semi_join(open, node, *parent, *child, cut);
  if (!planned) return std::unexpected(std::move(planned.error()));
  auto added = open.plan.add(ir::ExpandNode{expand.navigation, expand.name, *parent, planned->child, expand.slot});
  if (!added) return std::unexpected(plan_build(added.error()));
  origins_[{open.index, ir::index(*added)}] = ir::index(node);
  return *added;
}

Result<Emitter::SemiJoinPlan> Emitter::plan_semi_join(OpenFragment& open, PlanId node, PlanId parent, PlanId child,
                                                      std::optional<std::uint32_t> cut) {
  const SemiJoinPlan none{child};
  const auto* expand = plan_.node(node).get_if<ir::ExpandNode>();
  if (!cut || expand == nullptr) return none;
  const ir::Navigation& navigation = *expand->navigation;
  const ir::Plan& local = open.plan;

  // The parent keys, followed down to the Input that reads the parents' fragment.
  std::vector<SharedText> names;
  for (const ir::KeyPair& pair : navigation.keys) names.push_back(pair.outer);
  PlanId at = parent;
  const ir::InputNode* parent_input = nullptr;
  while (parent_input == nullptr) {
    const PlanNode& current = local.node(at);
    switch (current.kind()) {
      case PlanKind::input: parent_input = current.get_if<ir::InputNode>(); continue;
      case PlanKind::project: {
        const auto& project = *current.get_if<ir::ProjectNode>();
        for (SharedText& name : names) {
          const auto item = std::find_if(project.columns.begin(), project.columns.end(),
                                         [&](const ir::NamedExpr& column) { return column.name == name; });
          if (item == project.columns.end()) return none;
          auto passed = passed_column(local.exprs(), item->expr);
          if (!passed) return none;
          name = *passed;
        }
        at = project.input;
        continue;
      }
      case PlanKind::filter:
      case PlanKind::count:
      case PlanKind::sort:
      case PlanKind::expand:
      case PlanKind::search:
      case PlanKind::page:
      case PlanKind::window: at = current.children().front(); continue;
      default: return none;
    }
  }
  if (parent_input->slot >= open.bindings.size()) return none;
  const ir::Binding& parent_binding = open.bindings[parent_input->slot];
  if (parent_binding.kind != ir::BindingKind::input) return none;
  const std::uint32_t producer = parent_binding.from;
  std::vector<ir::ColumnDecl> key_columns;
  for (const SharedText& name : names) {
    const ir::ColumnDecl* column = column_named(*parent_input, name.view());
    if (column == nullptr) return none;
    key_columns.push_back(*column);
  }

  expect(fragments_[*cut].has_value(), "the cut fragment is built before the semi-join is planned");
  const SharedText consumer_backend = fragments_[*cut]->database;
  if (consumer_backend == residual_backend) return none;

  // The child side must read the cut fragment's rows through an Input of its own.
  at = child;
  for (;;) {
    const PlanNode& current = local.node(at);
    if (const auto* input = current.get_if<ir::InputNode>()) {
      if (input->slot >= open.bindings.size()) return none;
      const ir::Binding& binding = open.bindings[input->slot];
      if (binding.kind != ir::BindingKind::input || binding.from != *cut) return none;
      break;
    }
    switch (current.kind()) {
      case PlanKind::filter:
      case PlanKind::count:
      case PlanKind::project:
      case PlanKind::sort:
      case PlanKind::join:
      case PlanKind::aggregate:
      case PlanKind::expand:
      case PlanKind::search:
      case PlanKind::page:
      case PlanKind::window: at = current.children().front(); continue;
      default: return none;
    }
  }

  std::vector<SemiJoinKey> keys;
  for (std::size_t i = 0; i < std::min(navigation.keys.size(), key_columns.size()); ++i) {
    const ir::KeyPair& pair = navigation.keys[i];
    std::optional<ir::Collation> collation = pair.collation;
    if (!collation && is_string(key_columns[i].type)) collation = codepoint();
    keys.push_back(SemiJoinKey{key_columns[i], collation, pair.inner});
  }
  // Keys compared under a collation the child's database lacks would have to travel with the
  // child rows for the residual side to match them; those children are read whole instead.
  for (const SemiJoinKey& key : keys) {
    if (!key.collation || key.collation->name.kind != ir::CollationName::Kind::named) continue;
    for (const PlanId id : fragments_[*cut]->plan.subtree_ids(fragments_[*cut]->root)) {
      const auto source = source_of(fragments_[*cut]->plan.node(id));
      if (!source || fragments_[*cut]->plan.node(id).kind() != PlanKind::scan) continue;
      const BackendCapabilities* caps = cache_.get(*source);
      const bool supported = caps != nullptr && caps->collations &&
                             std::any_of(caps->collations->entries.begin(), caps->collations->entries.end(),
                                         [&](const CollationDecl& entry) {
                                           return (caps->collations->any_name ? !entry.name : entry.name && *entry.name == key.collation->name.name) &&
                                                  entry.uses.contains(CollationUse::equality);
                                         });
      if (!supported) return none;
    }
  }
  SemiJoinTrim trim = per_parent(open, child, *cut);
  const bool window = trim.kind == SemiJoinTrim::Kind::window;
  const bool count = trim.kind == SemiJoinTrim::Kind::count;
  if (!can_semi_join(consumer_backend, *cut, window, count)) {
    if (!can_semi_join(consumer_backend, *cut)) return none;
    trim = SemiJoinTrim{};
  }
  if (auto attached = attach_semi_join(*cut, producer, keys, trim); !attached) return std::unexpected(std::move(attached.error()));
  semi_joined_.insert(ir::index(node));

  if (trim.kind == SemiJoinTrim::Kind::window) {
    // The consumer now returns each parent's page in order: the residual sort and page pass
    // its rows through.
    const auto* page = open.plan.node(trim.page_node).get_if<ir::PageNode>();
    const auto* sort = open.plan.node(trim.sort).get_if<ir::SortNode>();
    expect(page != nullptr, "per_parent found a Page");
    expect(sort != nullptr && page->input == trim.sort, "per_parent found a Sort under the Page");
    if (auto replaced = open.plan.replace(trim.sort, ir::CountNode{sort->input, ir::CountMode::none}); !replaced) {
      return std::unexpected(plan_build(replaced.error()));
    }
    if (auto replaced = open.plan.replace(trim.page_node, ir::CountNode{trim.sort, ir::CountMode::none}); !replaced) {
      return std::unexpected(plan_build(replaced.error()));
    }
    return none;
  }
  if (trim.kind == SemiJoinTrim::Kind::count) {
    auto counted = count_per_parent(open, trim, keys);
    if (!counted) return std::unexpected(std::move(counted.error()));
    return SemiJoinPlan{*counted};
  }
  return none;
}

bool Emitter::can_semi_join(const SharedText& backend, std::uint32_t fragment, bool with_window, bool with_count) const {
  expect(fragments_[fragment].has_value(), "the cut fragment is built before the semi-join is planned");
  const ir::Fragment& built = *fragments_[fragment];
  for (const PlanId id : built.plan.subtree_ids(built.root)) {
    const auto* scan = built.plan.node(id).get_if<ir::ScanNode>();
    if (scan == nullptr) continue;
    if (!(scan->source.database == backend)) return false;
    const BackendCapabilities* caps = cache_.get(key_of(scan->source));
    if (caps == nullptr || !caps->semijoin_keys || !caps->relationships || !caps->relationships->joins ||
        !caps->relationships->joins->semi) {
      return false;
    }
    if (with_window && (!caps->filter || !caps->window || !caps->sort)) return false;
    if (with_count && !(caps->aggregate && caps->aggregate->group_by)) return false;
  }
  return true;
}

Result<void> Emitter::attach_semi_join(std::uint32_t consumer, std::uint32_t producer, const std::vector<SemiJoinKey>& keys,
                                       const SemiJoinTrim& trim) {
  expect(fragments_[consumer].has_value(), "the fragment is built before it is taken");
  ir::Fragment fragment = std::move(*fragments_[consumer]);
  fragments_[consumer].reset();
  ir::Plan& plan = fragment.plan;
  const auto slot = std::uint32_t(fragment.bindings.size());

  ir::InputNode input;
  input.slot = slot;
  for (const SemiJoinKey& key : keys) {
    ir::ColumnDecl column = key.column;
    column.flag = 0;
    input.columns.push_back(std::move(column));
  }
  auto key_input = plan.add(std::move(input));
  if (!key_input) return std::unexpected(plan_build(key_input.error()));

  std::vector<ExprId> comparisons;
  for (const SemiJoinKey& key : keys) {
    auto left = plan.exprs().add(ir::FieldExpr{ir::FieldRef{std::nullopt, {SharedText(rows_alias), key.consumer_name}}});
    if (!left) return std::unexpected(expr_build(left.error()));
    auto right = plan.exprs().add(ir::FieldExpr{ir::FieldRef{std::nullopt, {SharedText(keys_alias), key.column.name}}});
    if (!right) return std::unexpected(expr_build(right.error()));
    auto equal = plan.exprs().add(ir::CompareExpr{ir::CompareOp::eq, *left, *right, key.collation});
    if (!equal) return std::unexpected(expr_build(equal.error()));
    comparisons.push_back(*equal);
  }
  ExprId condition{};
  if (comparisons.size() == 1) {
    condition = comparisons.front();
  } else {
    auto conjunction = plan.exprs().add(ir::AndExpr{std::move(comparisons)});
    if (!conjunction) return std::unexpected(expr_build(conjunction.error()));
    condition = *conjunction;
  }
  auto join = plan.add(ir::JoinNode{SharedText(rows_alias), SharedText(keys_alias), fragment.root, *key_input, condition,
                                    ir::JoinKind::semi});
  if (!join) return std::unexpected(plan_build(join.error()));

  auto top = apply_trim(plan, *join, keys, trim);
  if (!top) return std::unexpected(std::move(top.error()));

  auto batch = key_batch_rows(cache_, key_batch_, plan, *top, keys.size());
  if (!batch) return std::unexpected(std::move(batch.error()));
  std::vector<SharedText> names;
  for (const SemiJoinKey& key : keys) names.push_back(key.column.name);
  fragment.bindings.push_back(ir::Binding::semi_join(slot, producer, *batch, std::move(names)));
  fragment.root = *top;
  fragments_[consumer] = std::move(fragment);
  return {};
}

Result<std::uint32_t> key_batch_rows(const SourceCache& cache, std::uint32_t key_batch, const ir::Plan& plan, PlanId root,
                                     std::size_t key_count) {
  std::uint32_t budget = 0;
  bool any_scan = false;
  for (const PlanId id : plan.subtree_ids(root)) {
    const auto* scan = plan.node(id).get_if<ir::ScanNode>();
    if (scan == nullptr) continue;
    const BackendCapabilities* caps = cache.get(key_of(scan->source));
    std::uint32_t declared = default_bind_budget;
    if (caps != nullptr && caps->statement && caps->statement->bind_budget) declared = *caps->statement->bind_budget;
    budget = any_scan ? std::min(budget, declared) : declared;
    any_scan = true;
  }
  if (!any_scan) budget = default_bind_budget;
  if (std::max<std::size_t>(key_count, 1) > budget) {
    return std::unexpected(PlannerError::refused(ir::index(root), "a key row exceeds the backend's bound-parameter budget"));
  }
  const auto width = std::uint32_t(std::max<std::size_t>(key_count, 1));
  return std::bit_floor(std::min(budget / width, std::max<std::uint32_t>(key_batch, 1)));
}

}  // namespace vorel::planner
