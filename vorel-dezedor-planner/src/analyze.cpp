// The analysis walk and the node analysis: where each node of the plan can run.
#include <algorithm>
#include <set>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/ir_text.hpp>

#include "caps_check.hpp"
#include "planning.hpp"

namespace vorel::planner {
namespace {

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

Placement cut(CutReason reason) { return Placement{PlacementKind::residual, {}, {}, std::move(reason)}; }
Placement cut(Kind kind) { return cut(CutReason::of(kind)); }
Placement on_backend(const Group& group) {
  expect(group.backend.has_value(), "the capability checks above ran only for a group with a backend");
  return Placement{PlacementKind::on_backend, *group.backend, {group.sources.begin(), group.sources.end()}, std::nullopt};
}

bool is_plain_path(const ir::ExprArena& arena, ExprId id) {
  const auto* field = arena.node(id).get_if<ir::FieldExpr>();
  return field != nullptr && !field->field.var && !field->field.path.empty();
}

class Analyzer {
 public:
  Analyzer(const ir::Plan& plan, const ir::PlanColumns& row_types, const SourceCache& cache,
           const catalog::ServiceCatalog* catalog, std::vector<std::uint32_t> param_set)
      : plan_(plan), arena_(plan.exprs()), row_types_(row_types), cache_(cache), catalog_(catalog),
        param_set_(std::move(param_set)) {}

  Result<void> walk(PlanId id, std::uint32_t flags) {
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

  PlanAnalysis take() { return std::move(out_); }

 private:
  /// Notes the correlated Exists conditions of a node that could be answered by sending the
  /// outer rows' keys to the inner source in batches.
  void record_key_candidates(PlanId id, const PlanNode& node) {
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

  static const ir::IrType* column_type(const ir::ColumnList& columns, std::string_view name) {
    if (!columns) return nullptr;
    for (const ir::OutputColumn& column : *columns) {
      if (column.name == name) return std::get_if<ir::IrType>(&column.type);
    }
    return nullptr;
  }

  /// Keeps, for a node on a backend that cannot run correlated sub-queries itself, the key
  /// candidates among its expressions; they become semi-joins when the node is emitted.
  void record_decorrelated_keys(const std::vector<ExprId>& roots, const std::vector<SourceKey>& sources) {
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

  Check walk_expr(ExprId expr, const ir::ColumnList& row, const SourceList& sources) const {
    return check_expr_caps(arena_, expr, row, sources, &candidates_);
  }

  /// A group or partition key: its expression, its type for equality and its collation.
  Check key_expr(ExprId expr, const std::optional<ir::Collation>& collation, const ir::ColumnList& row,
                 const SourceList& sources) const {
    if (auto cut = walk_expr(expr, row, sources)) return cut;
    const auto type = expr_type(arena_, expr, row);
    if (auto cut = check_type_use(sources, type, "equality")) return cut;
    if (collation) return check_collation(sources, *collation, CollationUse::equality);
    if (type && type->kind == ir::IrType::Kind::scalar && type->scalar.kind == ir::ScalarKind::string) {
      return check_collation(sources, ir::Collation{}, CollationUse::equality);
    }
    return std::nullopt;
  }

  Check measure_argument(const ir::Measure& measure, const ir::ColumnList& row, const SourceList& sources) const {
    if (!measure.arg) return std::nullopt;
    using MK = ir::MeasureFn::Kind;
    const auto type = expr_type(arena_, *measure.arg, row);
    switch (measure.func.kind) {
      case MK::sum: return check_type_use(sources, type, "sum");
      case MK::avg: return check_type_use(sources, type, "avg");
      case MK::min:
      case MK::max:
        if (auto cut = check_type_use(sources, type, "ordering")) return cut;
        if (measure.collation) return check_collation(sources, *measure.collation, CollationUse::ordering);
        return std::nullopt;
      default: return std::nullopt;
    }
  }

  SourceList list(const Group& group) const {
    SourceList sources;
    for (const SourceKey& source : group.sources) sources.push_back({&source, cache_.get(source)});
    return sources;
  }

  Group merge_children(const PlanNode& node) const {
    Group group;
    for (const PlanId child : node.children()) group.merge(out_.placement(child));
    return group;
  }

  Result<ir::ColumnList> row_of(PlanId id) const {
    const auto found = row_types_.find(id);
    if (found == row_types_.end() || !found->second) return std::unexpected(PlannerError::no_row_type(ir::index(id)));
    return found->second;
  }

  /// The row a node's expressions are evaluated against.
  Result<ir::ColumnList> input_row(PlanId id, const PlanNode& node) const {
    if (node.kind() == PlanKind::join) return row_of(id);
    if (node.kind() == PlanKind::update || node.kind() == PlanKind::delete_) return target_row(id, node);
    const auto children = node.children();
    if (children.empty()) return ir::empty_columns();
    return row_of(children.front());
  }

  Result<ir::ColumnList> target_row(PlanId id, const PlanNode& node) const {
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
  Check subplan_groups(const PlanNode& node, Group& group) const {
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
  Check subplan_can_fail(PlanId sub, const Placement& placement) const {
    for (const PlanId id : plan_.subtree_ids(sub)) {
      for (const ExprId root : plan_.node(id).expr_roots()) {
        if (can_fail(arena_, root) && !placement.sources.empty()) {
          return CutReason::missing("query.filter.subquery (over a sub-plan that can fail)", placement.sources.front());
        }
      }
    }
    return std::nullopt;
  }

  Result<Placement> analyze_node(PlanId id, const PlanNode& node, std::uint32_t flags) {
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

  Result<Placement> common_rule(PlanId id, const PlanNode& node, std::uint32_t flags) {
    Group group = merge_children(node);
    if (group.mixed) return cut(Kind::mixed_backends);
    if (group.has_cut_input) return cut(Kind::input_residual);
    if (!group.backend) return cut(Kind::no_backend);
    if (auto reason = subplan_groups(node, group)) return cut(std::move(*reason));
    if (group.mixed) return cut(Kind::mixed_backends);
    auto row = input_row(id, node);
    if (!row) return std::unexpected(std::move(row.error()));
    const SourceList sources = list(group);
    if (auto reason = kind_checks(id, node, *row, sources, flags)) return cut(std::move(*reason));
    if (group.has_constant_input) {
      if (auto reason = require(sources, "query.values", [](const BackendCapabilities& c) { return c.values; })) {
        return cut(std::move(*reason));
      }
    }
    return on_backend(group);
  }

  Check sort_key(const ir::SortKey& key, const ir::ColumnList& row, const SourceList& sources) const {
    // The IR always states where nulls go, so every key needs the null placement.
    if (auto cut = require(sources, "query.sort.null_placement",
                           [](const BackendCapabilities& c) { return c.sort && c.sort->null_placement; })) {
      return cut;
    }
    if (!is_plain_path(arena_, key.expr)) {
      if (auto cut = require(sources, "query.sort.computed_keys",
                             [](const BackendCapabilities& c) { return c.sort && c.sort->computed_keys; })) {
        return cut;
      }
      if (auto cut = walk_expr(key.expr, row, sources)) return cut;
    }
    if (auto cut = check_type_use(sources, expr_type(arena_, key.expr, row), "ordering")) return cut;
    if (key.collation) return check_collation(sources, *key.collation, CollationUse::sort);
    return std::nullopt;
  }

  Check kind_checks(PlanId id, const PlanNode& node, const ir::ColumnList& row, const SourceList& sources,
                    std::uint32_t flags) const {
    using C = BackendCapabilities;
    switch (node.kind()) {
      case PlanKind::project: {
        if (auto cut = require(sources, "query", [](const C&) { return true; })) return cut;
        for (const ir::NamedExpr& item : node.get_if<ir::ProjectNode>()->columns) {
          if (is_plain_path(arena_, item.expr)) continue;
          if (auto cut = require(sources, "query.computed_fields", [](const C& c) { return c.computed_fields; })) return cut;
          if (auto cut = walk_expr(item.expr, row, sources)) return cut;
        }
        return std::nullopt;
      }
      case PlanKind::join: {
        const auto& join = *node.get_if<ir::JoinNode>();
        static constexpr std::array<std::string_view, 5> keys = {"relationships.join.inner", "relationships.join.left",
                                                                 "relationships.join.full", "relationships.join.semi",
                                                                 "relationships.join.anti"};
        const auto kind = join.kind;
        if (auto cut = require(sources, keys[std::size_t(kind)], [kind](const C& c) {
              if (!c.relationships || !c.relationships->joins) return false;
              const JoinCaps& joins = *c.relationships->joins;
              switch (kind) {
                case ir::JoinKind::inner: return joins.inner;
                case ir::JoinKind::left: return joins.left;
                case ir::JoinKind::full: return joins.full;
                case ir::JoinKind::semi: return joins.semi;
                case ir::JoinKind::anti: return joins.anti;
              }
              return false;
            })) {
          return cut;
        }
        return walk_expr(join.on, row, sources);
      }
      case PlanKind::expand: return expand_checks(*node.get_if<ir::ExpandNode>(), sources);
      case PlanKind::aggregate: return aggregate_checks(*node.get_if<ir::AggregateNode>(), row, sources);
      case PlanKind::window: {
        const auto& window = *node.get_if<ir::WindowNode>();
        if (auto cut = require(sources, "query.window", [](const C& c) { return c.window; })) return cut;
        for (const ir::PartitionKey& key : window.partition) {
          if (auto cut = key_expr(key.expr, key.collation, row, sources)) return cut;
        }
        for (const ir::SortKey& key : window.order) {
          if (auto cut = sort_key(key, row, sources)) return cut;
        }
        for (const ir::WindowItem& item : window.functions) {
          if (item.func.kind == ir::WindowFn::Kind::aggregate) {
            if (auto cut = require(sources, "query.aggregate", [](const C& c) { return c.aggregate.has_value(); })) return cut;
            ir::Measure measure;
            measure.func = item.func.measure;
            measure.arg = item.arg;
            if (auto cut = measure_argument(measure, row, sources)) return cut;
          }
          if (item.arg) {
            if (auto cut = walk_expr(*item.arg, row, sources)) return cut;
          }
        }
        return std::nullopt;
      }
      case PlanKind::union_: return require(sources, "query.union", [](const C& c) { return c.union_; });
      case PlanKind::search: {
        if (std::holds_alternative<ir::TextSearch>(*node.get_if<ir::SearchNode>()->spec)) {
          return require(sources, "query.search.text", [](const C& c) { return c.search && c.search->text; });
        }
        return require(sources, "query.search.vector", [](const C& c) { return c.search && c.search->vector; });
      }
      case PlanKind::sort: {
        if (auto cut = require(sources, "query.sort", [](const C& c) { return c.sort.has_value(); })) return cut;
        for (const ir::SortKey& key : node.get_if<ir::SortNode>()->keys) {
          if (auto cut = sort_key(key, row, sources)) return cut;
        }
        return std::nullopt;
      }
      case PlanKind::page: {
        const bool keyset = std::holds_alternative<ir::TokenPaging>(node.get_if<ir::PageNode>()->paging);
        if (keyset) {
          if (auto cut = require(sources, "query.page.keyset", [](const C& c) { return c.paging && c.paging->keyset; })) return cut;
        } else {
          if (auto cut = require(sources, "query.page.offset", [](const C& c) { return c.paging && c.paging->offset; })) return cut;
        }
        if ((flags & position::expand_side) != 0) {
          return require(sources, "query.page.nested", [](const C& c) { return c.paging && c.paging->nested; });
        }
        return std::nullopt;
      }
      case PlanKind::count:
        if (node.get_if<ir::CountNode>()->mode == ir::CountMode::exact) {
          return require(sources, "query.count.exact", [](const C& c) { return c.count_exact; });
        }
        return require(sources, "query", [](const C&) { return true; });
      case PlanKind::traverse: {
        const auto& traverse = *node.get_if<ir::TraverseNode>();
        if (auto cut = require(sources, "query.traverse", [](const C& c) { return c.traverse; })) return cut;
        const ir::IrType* key_type = column_type(row, traverse.spec->key.view());
        const std::optional<ir::IrType> key = key_type ? std::optional<ir::IrType>(*key_type) : std::nullopt;
        const bool text_key = key && key->kind == ir::IrType::Kind::scalar && key->scalar.kind == ir::ScalarKind::string;
        const ir::Collation key_collation = traverse.spec->key_collation.value_or(ir::Collation{});
        if (auto cut = check_type_use(sources, key, "equality")) return cut;
        if (text_key) {
          if (auto cut = check_collation(sources, key_collation, CollationUse::equality)) return cut;
        }
        if (traverse.root) {
          if (auto cut = walk_expr(*traverse.root, row, sources)) return cut;
        }
        if (traverse.spec->ranking) {
          if (auto cut = require(sources, "query.traverse_order", [](const C& c) { return c.traverse_order; })) return cut;
          if (auto cut = require(sources, "query.sort", [](const C& c) { return c.sort.has_value(); })) return cut;
          for (const ir::SortKey& sibling : traverse.spec->ranking->siblings) {
            if (auto cut = sort_key(sibling, row, sources)) return cut;
          }
          if (auto cut = check_type_use(sources, key, "ordering")) return cut;
          if (text_key) {
            if (auto cut = check_collation(sources, key_collation, CollationUse::sort)) return cut;
          }
        }
        return std::nullopt;
      }
      default: invariant_failed("a row operator reaches the common rule");
    }
    (void)id;
    return std::nullopt;
  }

  Check aggregate_checks(const ir::AggregateNode& aggregate, const ir::ColumnList& row, const SourceList& sources) const {
    using C = BackendCapabilities;
    if (auto cut = require(sources, "query.aggregate", [](const C& c) { return c.aggregate.has_value(); })) return cut;
    if (!aggregate.groups.empty()) {
      if (auto cut = require(sources, "query.aggregate.group_by", [](const C& c) { return c.aggregate && c.aggregate->group_by; })) {
        return cut;
      }
      for (const ir::KeyExpr& key : aggregate.groups) {
        if (auto cut = key_expr(key.expr, key.collation, row, sources)) return cut;
      }
    }
    for (const ir::Measure& measure : aggregate.measures) {
      if (measure.distinct) {
        if (auto cut = require(sources, "query.aggregate.distinct", [](const C& c) { return c.aggregate && c.aggregate->distinct; })) {
          return cut;
        }
        if (measure.arg) {
          if (auto cut = check_type_use(sources, expr_type(arena_, *measure.arg, row), "equality")) return cut;
        }
        if (measure.collation) {
          if (auto cut = check_collation(sources, *measure.collation, CollationUse::equality)) return cut;
        }
      }
      if (measure.filter) {
        if (auto cut = require(sources, "query.aggregate.filter", [](const C& c) { return c.aggregate && c.aggregate->filter; })) {
          return cut;
        }
        if (auto cut = walk_expr(*measure.filter, row, sources)) return cut;
      }
      const bool concat = measure.func.kind == ir::MeasureFn::Kind::concat;
      const bool first = measure.func.kind == ir::MeasureFn::Kind::first;
      if (concat) {
        if (auto cut = require(sources, "query.aggregate.ordered_concat",
                               [](const C& c) { return c.aggregate && c.aggregate->ordered_concat; })) {
          return cut;
        }
      }
      if (first) {
        if (auto cut = require(sources, "query.aggregate.ordered_first",
                               [](const C& c) { return c.aggregate && c.aggregate->ordered_first; })) {
          return cut;
        }
      }
      if ((concat || first) && measure.distinct && !measure.order.empty() && !ordered_by_argument(measure) &&
          !sources.empty()) {
        return CutReason::missing("query.aggregate.ordered_concat (distinct, ordered beyond its argument)", *sources.front().source);
      }
      for (const ir::SortKey& key : measure.order) {
        if (auto cut = sort_key(key, row, sources)) return cut;
      }
      if (auto cut = measure_argument(measure, row, sources)) return cut;
      if (measure.arg) {
        if (auto cut = walk_expr(*measure.arg, row, sources)) return cut;
      }
    }
    return std::nullopt;
  }

  bool ordered_by_argument(const ir::Measure& measure) const {
    if (!measure.arg) return false;
    const std::string argument = ir::Expr::text(arena_, *measure.arg);
    return std::all_of(measure.order.begin(), measure.order.end(), [&](const ir::SortKey& key) {
      return ir::Expr::text(arena_, key.expr) == argument && key.collation == measure.collation;
    });
  }

  Check expand_checks(const ir::ExpandNode& expand, const SourceList& sources) const {
    using C = BackendCapabilities;
    if (auto cut = require(sources, "relationships.expand", [](const C& c) { return c.relationships && c.relationships->expand; })) {
      return cut;
    }
    const bool one_statement = std::all_of(sources.begin(), sources.end(), [](const SourceCaps& s) {
      return s.caps != nullptr && s.caps->statement && s.caps->statement->one_statement;
    });
    if (one_statement && !sources.empty() && !nested_shape(expand.each, sources)) {
      return CutReason::missing("statement.nested_read_in_one_statement (sub-plan shape)", *sources.front().source);
    }
    const SourceKey target = key_of(expand.navigation->target);
    for (const SourceCaps& source : sources) {
      if (!(*source.source == target)) continue;
      if (source.caps == nullptr || !source.caps->statement || !source.caps->statement->lookup_indexes) break;
      const auto& indexes = *source.caps->statement->lookup_indexes;
      const bool indexed = std::any_of(indexes.begin(), indexes.end(), [&](const std::vector<SharedText>& columns) {
        return !columns.empty() && std::any_of(expand.navigation->keys.begin(), expand.navigation->keys.end(),
                                               [&](const ir::KeyPair& pair) { return pair.inner == columns.front(); });
      });
      if (!indexed) return CutReason::missing("statement.nested_lookup (the navigation's keys are not indexed)", target);
      break;
    }
    return std::nullopt;
  }

  /// Whether a statement that reads the parents can read this nested side too.
  bool nested_shape(PlanId top, const SourceList& sources) const {
    const bool chain = std::all_of(sources.begin(), sources.end(), [](const SourceCaps& s) {
      return s.caps->relationships && s.caps->relationships->nested_chain;
    });
    const bool nested_paging = std::all_of(sources.begin(), sources.end(), [](const SourceCaps& s) {
      return s.caps->statement && s.caps->statement->nested_paging;
    });
    int level = 0;
    bool below_expansion = false;
    PlanId id = top;
    for (;;) {
      const PlanNode& node = plan_.node(id);
      const auto children = node.children();
      switch (node.kind()) {
        case PlanKind::scan: return true;
        case PlanKind::filter:
          level = 4;
          break;
        case PlanKind::project: break;
        case PlanKind::expand: below_expansion = true; break;
        case PlanKind::aggregate: {
          if (chain) break;
          const auto& aggregate = *node.get_if<ir::AggregateNode>();
          const bool plain_count = std::all_of(aggregate.measures.begin(), aggregate.measures.end(), [](const ir::Measure& m) {
            return m.func.kind == ir::MeasureFn::Kind::count && !m.arg && !m.filter && !m.distinct;
          });
          if (id != top || !aggregate.groups.empty() || !plain_count) return false;
          level = 4;
          break;
        }
        case PlanKind::sort:
          if (!chain && level > 2) return false;
          level = 3;
          break;
        case PlanKind::page: {
          if (chain) break;
          const bool offset = std::holds_alternative<ir::OffsetPaging>(node.get_if<ir::PageNode>()->paging);
          if (!offset || level != 0 || (below_expansion && !nested_paging)) return false;
          level = 2;
          break;
        }
        case PlanKind::count:
          if (!chain && level >= 4) return false;
          level = 4;
          break;
        case PlanKind::window:
          if (!chain) return false;
          break;
        default: return false;
      }
      if (children.empty()) return false;
      id = children.front();
    }
  }

  Result<Placement> filter_rule(PlanId id, const ir::FilterNode& filter) {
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

  Result<Placement> check_rule(PlanId id, const PlanNode& node) {
    using C = BackendCapabilities;
    Group group = merge_children(node);
    if (group.mixed) return cut(Kind::mixed_backends);
    if (group.has_cut_input) return cut(Kind::input_residual);
    if (!group.backend) return cut(Kind::no_backend);
    if (auto reason = subplan_groups(node, group)) return cut(std::move(*reason));
    if (group.mixed) return cut(Kind::mixed_backends);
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

  Result<Placement> write_rule(PlanId id, const PlanNode& node) {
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

  Check criteria(const ir::WriteSelector& selector, const ir::ColumnList& row, const SourceList& sources) const {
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

  Check precondition(const std::optional<ir::Precondition>& precondition, const ir::ColumnList& row,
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

  const ir::Plan& plan_;
  const ir::ExprArena& arena_;
  const ir::PlanColumns& row_types_;
  const SourceCache& cache_;
  const catalog::ServiceCatalog* catalog_;
  std::vector<std::uint32_t> param_set_;
  PlanAnalysis out_;
  KeyCandidates candidates_;
};

}  // namespace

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
    case PlanKind::expand: return index == 0 ? (low | combined) : position::nested_side;
    case PlanKind::filter:
    case PlanKind::sort: return low | combined;
    case PlanKind::count:
    case PlanKind::project: return low | page | combined;
    case PlanKind::join: return index == 0 ? (low | position::combined) : position::combined;
    case PlanKind::aggregate: return low | position::combined;
    case PlanKind::search:
    case PlanKind::window: return low | combined;
    case PlanKind::page: {
      const bool token = std::holds_alternative<ir::TokenPaging>(node.get_if<ir::PageNode>()->paging);
      return low | (token ? position::keyset_page : 0) | combined;
    }
    case PlanKind::union_:
    case PlanKind::traverse: return position::combined;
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
  Analyzer analyzer(plan, row_types, cache, catalog, param_set);
  if (auto done = analyzer.walk(root, 0); !done) return std::unexpected(std::move(done.error()));
  return analyzer.take();
}

}  // namespace vorel::planner
