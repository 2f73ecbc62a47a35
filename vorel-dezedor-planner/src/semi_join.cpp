// Semi-joins: an expansion whose nested rows live on a backend fetches only the children of the
// parents at hand, in batches of key rows bound into the child's own statement.
#include <bit>
#include <limits>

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

SharedText row_number_name() { return SharedText(std::string_view("\0rn", 3)); }

/// Adds what the consumer computes per parent over the matched rows; returns the new top.
Result<PlanId> apply_trim(ir::Plan& plan, PlanId top, const std::vector<SemiJoinKey>& keys, const SemiJoinTrim& trim) {
  ir::ExprArena& exprs = plan.exprs();
  auto field = [&](const SharedText& name) -> Result<ExprId> {
    auto id = exprs.add(ir::FieldExpr{ir::FieldRef{std::nullopt, {name}}});
    if (!id) return std::unexpected(expr_build(id.error()));
    return *id;
  };
  auto add = [&](ir::PlanNode node) -> Result<PlanId> {
    auto id = plan.add(std::move(node));
    if (!id) return std::unexpected(plan_build(id.error()));
    return *id;
  };
  switch (trim.kind) {
    case SemiJoinTrim::Kind::none: return top;
    case SemiJoinTrim::Kind::count: {
      ir::AggregateNode aggregate;
      aggregate.input = top;
      for (const SemiJoinKey& key : keys) {
        auto path = field(key.consumer_name);
        if (!path) return std::unexpected(std::move(path.error()));
        aggregate.groups.push_back(ir::KeyExpr{key.collation, key.consumer_name, *path});
      }
      ir::Measure count;
      count.func.kind = ir::MeasureFn::Kind::count;
      count.name = trim.count_name;
      aggregate.measures.push_back(std::move(count));
      return add(std::move(aggregate));
    }
    case SemiJoinTrim::Kind::window: break;
  }
  auto sort_keys = [&]() -> Result<std::vector<ir::SortKey>> {
    std::vector<ir::SortKey> keys_out;
    for (const SemiJoinTrim::Key& key : trim.sort_keys) {
      auto path = field(key.column);
      if (!path) return std::unexpected(std::move(path.error()));
      keys_out.push_back(ir::SortKey{key.collation, *path, key.direction, key.nulls});
    }
    return keys_out;
  };
  ir::WindowNode window;
  window.input = top;
  for (const SemiJoinKey& key : keys) {
    auto path = field(key.consumer_name);
    if (!path) return std::unexpected(std::move(path.error()));
    window.partition.push_back(ir::PartitionKey{key.collation, *path});
  }
  auto order = sort_keys();
  if (!order) return std::unexpected(std::move(order.error()));
  window.order = std::move(*order);
  window.functions.push_back(ir::WindowItem{ir::WindowFn{ir::WindowFn::Kind::row_number}, std::nullopt, row_number_name()});
  auto current = add(std::move(window));
  if (!current) return current;
  auto bound = [&](ir::CompareOp op, std::int64_t value) -> Result<PlanId> {
    auto number = field(row_number_name());
    if (!number) return std::unexpected(std::move(number.error()));
    auto literal = exprs.add(ir::LiteralExpr{ir::Value::int64(value)});
    if (!literal) return std::unexpected(expr_build(literal.error()));
    auto compare = exprs.add(ir::CompareExpr{op, *number, *literal, std::nullopt});
    if (!compare) return std::unexpected(expr_build(compare.error()));
    return add(ir::FilterNode{*current, *compare});
  };
  const auto [skip, take] = *trim.page;
  if (skip > 0) {
    current = bound(ir::CompareOp::gt, skip);
    if (!current) return current;
  }
  const std::int64_t last = take > std::numeric_limits<std::int64_t>::max() - skip ? std::numeric_limits<std::int64_t>::max() : skip + take;
  current = bound(ir::CompareOp::le, last);
  if (!current) return current;
  auto again = sort_keys();
  if (!again) return std::unexpected(std::move(again.error()));
  current = add(ir::SortNode{std::move(*again), *current});
  if (!current) return current;
  ir::ProjectNode project;
  project.input = *current;
  for (const SharedText& name : trim.kept_columns) {
    auto path = field(name);
    if (!path) return std::unexpected(std::move(path.error()));
    project.columns.push_back({name, *path});
  }
  return add(std::move(project));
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

SemiJoinTrim Emitter::per_parent(const OpenFragment& open, PlanId top, std::uint32_t consumer) const {
  const ir::Plan& local = open.plan;
  auto reads_consumer = [&](PlanId id) -> const ir::InputNode* {
    const auto* input = local.node(id).get_if<ir::InputNode>();
    if (input == nullptr || input->slot >= open.bindings.size()) return nullptr;
    const ir::Binding& binding = open.bindings[input->slot];
    return binding.kind == ir::BindingKind::input && binding.from == consumer ? input : nullptr;
  };
  auto literal = [&](ExprId id) -> std::optional<std::int64_t> {
    const auto* value = local.exprs().node(id).get_if<ir::LiteralExpr>();
    const auto* number = value != nullptr ? value->value.get_if<std::int64_t>() : nullptr;
    if (number == nullptr || *number < 0) return std::nullopt;
    return *number;
  };
  // A page of each parent's rows in order becomes a row number per parent in the consumer.
  auto window_trim = [&](PlanId sort_id, PlanId page_id, std::pair<std::int64_t, std::int64_t> page) -> SemiJoinTrim {
    const auto* sort = local.node(sort_id).get_if<ir::SortNode>();
    if (sort == nullptr) return {};
    const ir::InputNode* input = reads_consumer(sort->input);
    if (input == nullptr) return {};
    SemiJoinTrim trim;
    for (const ir::SortKey& key : sort->keys) {
      auto column = passed_column(local.exprs(), key.expr);
      if (!column) return {};
      // A key under a collation the consumer's database lacks would need the row number to
      // travel with the rows; such pages stay in the residual executor.
      if (key.collation && key.collation->name.kind == ir::CollationName::Kind::named) return {};
      trim.sort_keys.push_back({*column, key.collation, key.direction, key.nulls});
    }
    const auto origin = origins_.find({open.index, ir::index(sort_id)});
    if (origin == origins_.end() || analysis_.placement(PlanId(origin->second)).kind != PlacementKind::on_backend) return {};
    trim.kind = SemiJoinTrim::Kind::window;
    trim.page = page;
    for (const ir::ColumnDecl& column : input->columns) trim.kept_columns.push_back(column.name);
    trim.sort = sort_id;
    trim.page_node = page_id;
    trim.input = sort->input;
    return trim;
  };

  PlanId at = top;
  bool nested_expansion = false;
  for (;;) {
    const PlanNode& node = local.node(at);
    if (const auto* project = node.get_if<ir::ProjectNode>()) {
      at = project->input;
    } else if (const auto* count = node.get_if<ir::CountNode>(); count && count->mode == ir::CountMode::none) {
      at = count->input;
    } else if (const auto* expand = node.get_if<ir::ExpandNode>()) {
      nested_expansion = true;
      at = expand->input;
    } else {
      break;
    }
  }
  (void)nested_expansion;  // only a trim that carries row numbers cares, and none is built here
  const PlanNode& decider = local.node(at);
  if (const auto* page = decider.get_if<ir::PageNode>()) {
    const auto* offset = std::get_if<ir::OffsetPaging>(&page->paging);
    if (offset == nullptr || !offset->take) return {};
    const auto skip = literal(offset->skip);
    const auto take = literal(*offset->take);
    if (!skip || !take) return {};
    return window_trim(page->input, at, {*skip, *take});
  }
  if (const auto* aggregate = decider.get_if<ir::AggregateNode>(); aggregate && at == top) {
    if (!aggregate->groups.empty() || aggregate->measures.size() != 1) return {};
    const ir::Measure& measure = aggregate->measures.front();
    if (measure.func.kind != ir::MeasureFn::Kind::count || measure.arg || measure.filter || measure.distinct ||
        !measure.order.empty()) {
      return {};
    }
    if (reads_consumer(aggregate->input) == nullptr) return {};
    SemiJoinTrim trim;
    trim.kind = SemiJoinTrim::Kind::count;
    trim.count_name = measure.name;
    trim.aggregate = at;
    trim.input = aggregate->input;
    return trim;
  }
  return {};
}

Result<PlanId> Emitter::count_per_parent(OpenFragment& open, const SemiJoinTrim& trim, const std::vector<SemiJoinKey>& keys) {
  // The consumer returns one row per parent key with its count; the residual side sums the
  // counts of the rows matching each parent, 0 where there are none.
  ir::Plan& local = open.plan;
  ir::InputNode widened = *local.node(trim.input).get_if<ir::InputNode>();
  std::vector<ir::ColumnDecl> columns;
  for (const SemiJoinKey& key : keys) {
    const ir::ColumnDecl* existing = column_named(widened, key.consumer_name.view());
    if (existing != nullptr) {
      columns.push_back(*existing);
    } else {
      ir::ColumnDecl column = key.column;
      column.name = key.consumer_name;
      column.collation.reset();
      columns.push_back(std::move(column));
    }
  }
  columns.push_back(ir::ColumnDecl{ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)), std::nullopt, trim.count_name, 0});
  widened.columns = std::move(columns);
  if (auto replaced = local.replace(trim.input, std::move(widened)); !replaced) return std::unexpected(plan_build(replaced.error()));

  ir::ExprArena& exprs = local.exprs();
  auto field = [&](SharedText name) { return exprs.add(ir::FieldExpr{ir::FieldRef{std::nullopt, {std::move(name)}}}); };
  const SharedText sum_name(std::string_view("\0sum", 4));
  auto counted = field(trim.count_name);
  if (!counted) return std::unexpected(expr_build(counted.error()));
  ir::Measure sum;
  sum.func.kind = ir::MeasureFn::Kind::sum;
  sum.arg = *counted;
  sum.name = sum_name;
  if (auto replaced = local.replace(trim.aggregate, ir::AggregateNode{{}, {sum}, trim.input}); !replaced) {
    return std::unexpected(plan_build(replaced.error()));
  }
  auto tested = field(sum_name);
  auto is_null = tested ? exprs.add(ir::IsNullExpr{*tested}) : tested;
  auto zero = exprs.add(ir::LiteralExpr{ir::Value::int64(0)});
  auto always = exprs.add(ir::LiteralExpr{ir::Value::boolean(true)});
  auto total = field(sum_name);
  for (const auto* part : {&tested, &is_null, &zero, &always, &total}) {
    if (!*part) return std::unexpected(expr_build(part->error()));
  }
  auto choice = exprs.add(ir::CaseExpr{{ir::CaseArm{*is_null, *zero}, ir::CaseArm{*always, *total}}});
  if (!choice) return std::unexpected(expr_build(choice.error()));
  auto project = local.add(ir::ProjectNode{{ir::NamedExpr{trim.count_name, *choice}}, trim.aggregate});
  if (!project) return std::unexpected(plan_build(project.error()));
  return *project;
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
