// Semi-joins: an expansion whose nested rows live on a backend fetches only the children of the
// parents at hand, in batches of key rows bound into the child's own statement.
#include <bit>

#include <vorel/catalog/service_catalog.hpp>

#include <vorel/ir/expr_arena.hpp>

#include "emit.hpp"

namespace vorel::planner {
namespace {

using ir::PlanKind;
using ir::PlanNode;

constexpr std::string_view rows_alias{"\0rows", 5};
constexpr std::string_view keys_alias{"\0keys", 5};

PlannerError plan_build(const ir::PlanError& error) {
  return PlannerError::wrapped(PlannerErrorCode::plan_build, error.text());
}
PlannerError expr_build(const ir::ExprError& error) {
  return PlannerError::wrapped(PlannerErrorCode::expr_build, error.text());
}

ir::Collation codepoint() { return ir::Collation{}; }

bool is_string(const ir::IrType& type) {
  return type.kind == ir::IrType::Kind::scalar && type.scalar.kind == ir::ScalarKind::string;
}

const ir::ColumnDecl* column_named(const ir::InputNode& input, std::string_view name) {
  for (const ir::ColumnDecl& column : input.columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

/// Returns the one-segment column a projection item passes on unchanged, if that is all it does.
std::optional<SharedText> passed_column(const ir::ExprArena& arena, ExprId id) {
  const auto* field = arena.node(id).get_if<ir::FieldExpr>();
  if (field == nullptr || field->field.var || field->field.path.size() != 1) return std::nullopt;
  return field->field.path.front();
}

}  // namespace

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
  if (!can_semi_join(consumer_backend, *cut)) return none;
  if (auto attached = attach_semi_join(*cut, producer, keys); !attached) return std::unexpected(std::move(attached.error()));
  semi_joined_.insert(ir::index(node));
  return none;
}

bool Emitter::can_semi_join(const SharedText& backend, std::uint32_t fragment) const {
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
  }
  return true;
}

Result<void> Emitter::semi_join_exists_filter(OpenFragment& open, PlanId analysed, PlanId made) {
  const ir::Plan& local = open.plan;
  const auto* filter = local.node(made).get_if<ir::FilterNode>();
  if (filter == nullptr) return {};
  auto input_binding = [&](PlanId id) -> const ir::Binding* {
    const auto* input = local.node(id).get_if<ir::InputNode>();
    if (input == nullptr || input->slot >= open.bindings.size()) return nullptr;
    const ir::Binding& binding = open.bindings[input->slot];
    return binding.kind == ir::BindingKind::input ? &binding : nullptr;
  };
  const ir::Binding* rows = input_binding(filter->input);
  if (rows == nullptr) return {};
  const std::uint32_t consumer = rows->from;

  std::vector<ExprId> conjuncts;
  if (const auto* conjunction = local.exprs().node(filter->predicate).get_if<ir::AndExpr>()) conjuncts = conjunction->items;
  else conjuncts.push_back(filter->predicate);
  for (const ExprId conjunct : conjuncts) {
    const auto* exists = local.exprs().node(conjunct).get_if<ir::ExistsExpr>();
    if (exists == nullptr || exists->sub_plan.keys.empty()) continue;
    const ir::Binding* sub_rows = input_binding(exists->sub_plan.plan);
    if (sub_rows == nullptr) continue;
    const std::uint32_t producer = sub_rows->from;
    if (!fragments_[consumer] || !fragments_[producer]) continue;
    const SharedText& consumer_backend = fragments_[consumer]->database;
    const SharedText& producer_backend = fragments_[producer]->database;
    if (consumer_backend == residual_backend || producer_backend == residual_backend || consumer_backend == producer_backend) {
      continue;
    }
    if (!bounded(producer)) continue;
    const auto& leaf = *local.node(exists->sub_plan.plan).get_if<ir::InputNode>();
    std::vector<SemiJoinKey> keys;
    for (const ir::KeyPair& pair : exists->sub_plan.keys) {
      const ir::ColumnDecl* column = column_named(leaf, pair.inner.view());
      // A key the producer's rows do not carry ends the search: later conjuncts read the same rows.
      if (column == nullptr) return {};
      std::optional<ir::Collation> collation = pair.collation;
      if (!collation && is_string(column->type)) collation = codepoint();
      keys.push_back(SemiJoinKey{*column, collation, pair.outer});
    }
    if (!can_semi_join(consumer_backend, consumer)) continue;
    if (auto attached = attach_semi_join(consumer, producer, keys); !attached) return attached;
    semi_joined_.insert(ir::index(analysed));
    return {};
  }
  return {};
}

bool Emitter::bounded(std::uint32_t fragment) const {
  const ir::Fragment& built = *fragments_[fragment];
  // A fragment that already fetches by keys returns a bounded number of rows.
  if (std::any_of(built.bindings.begin(), built.bindings.end(),
                  [](const ir::Binding& binding) { return binding.kind != ir::BindingKind::input; })) {
    return true;
  }
  std::vector<SharedText> bound;
  PlanId at = built.root;
  for (;;) {
    const PlanNode& node = built.plan.node(at);
    switch (node.kind()) {
      case PlanKind::filter: {
        const auto& filter = *node.get_if<ir::FilterNode>();
        std::vector<ExprId> conjuncts;
        if (const auto* conjunction = built.plan.exprs().node(filter.predicate).get_if<ir::AndExpr>()) conjuncts = conjunction->items;
        else conjuncts.push_back(filter.predicate);
        for (const ExprId conjunct : conjuncts) {
          const auto* compare = built.plan.exprs().node(conjunct).get_if<ir::CompareExpr>();
          if (compare == nullptr || (compare->op != ir::CompareOp::eq && compare->op != ir::CompareOp::not_distinct)) continue;
          auto value_side = [&](ExprId id) {
            const auto kind = built.plan.exprs().node(id).kind();
            return kind == ir::ExprKind::literal || kind == ir::ExprKind::param;
          };
          if (auto column = passed_column(built.plan.exprs(), compare->lhs); column && value_side(compare->rhs)) {
            bound.push_back(*column);
          } else if (auto other = passed_column(built.plan.exprs(), compare->rhs); other && value_side(compare->lhs)) {
            bound.push_back(*other);
          }
        }
        at = filter.input;
        continue;
      }
      case PlanKind::project:
      case PlanKind::sort:
      case PlanKind::count: at = node.children().front(); continue;
      case PlanKind::page: {
        const auto& page = *node.get_if<ir::PageNode>();
        const auto* offset = std::get_if<ir::OffsetPaging>(&page.paging);
        return offset == nullptr || offset->take.has_value();
      }
      case PlanKind::scan: {
        if (catalog_ == nullptr) return false;
        const auto& scan = *node.get_if<ir::ScanNode>();
        const auto shape = catalog_->find_set(catalog::SetKey{scan.source.set.view(), scan.source.database.view()});
        if (!shape || shape->keys.empty() || bound.empty()) return false;
        return std::all_of(shape->keys.begin(), shape->keys.end(), [&](const SharedText& key) {
          return std::find(bound.begin(), bound.end(), key) != bound.end();
        });
      }
      default: return false;
    }
  }
}

Result<void> Emitter::attach_semi_join(std::uint32_t consumer, std::uint32_t producer, const std::vector<SemiJoinKey>& keys) {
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

  auto batch = key_batch_rows(cache_, key_batch_, plan, *join, keys.size());
  if (!batch) return std::unexpected(std::move(batch.error()));
  std::vector<SharedText> names;
  for (const SemiJoinKey& key : keys) names.push_back(key.column.name);
  fragment.bindings.push_back(ir::Binding::semi_join(slot, producer, *batch, std::move(names)));
  fragment.root = *join;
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
