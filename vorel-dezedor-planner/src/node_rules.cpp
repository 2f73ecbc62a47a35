// The common rule of row operators and the checks of each kind.
#include "analyzer.hpp"

#include <algorithm>
#include <array>

#include <vorel/ir/ir_text.hpp>

namespace vorel::planner::analysis {

Check Analyzer::walk_expr(ExprId expr, const ir::ColumnList& row, const SourceList& sources) const {
  return check_expr_caps(arena_, expr, row, sources, &candidates_);
}

/// A group or partition key: its expression, its type for equality and its collation.
Check Analyzer::key_expr(ExprId expr, const std::optional<ir::Collation>& collation, const ir::ColumnList& row,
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

Check Analyzer::measure_argument(const ir::Measure& measure, const ir::ColumnList& row, const SourceList& sources) const {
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

Result<Placement> Analyzer::common_rule(PlanId id, const PlanNode& node, std::uint32_t flags) {
  Group group = merge_children(node);
  if (auto reason = one_backend_group(node, group)) return cut(std::move(*reason));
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

Check Analyzer::sort_key(const ir::SortKey& key, const ir::ColumnList& row, const SourceList& sources) const {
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

Check Analyzer::kind_checks(PlanId id, const PlanNode& node, const ir::ColumnList& row, const SourceList& sources,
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

Check Analyzer::aggregate_checks(const ir::AggregateNode& aggregate, const ir::ColumnList& row, const SourceList& sources) const {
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

bool Analyzer::ordered_by_argument(const ir::Measure& measure) const {
  if (!measure.arg) return false;
  const std::string argument = ir::Expr::text(arena_, *measure.arg);
  return std::all_of(measure.order.begin(), measure.order.end(), [&](const ir::SortKey& key) {
    return ir::Expr::text(arena_, key.expr) == argument && key.collation == measure.collation;
  });
}

Check Analyzer::expand_checks(const ir::ExpandNode& expand, const SourceList& sources) const {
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
bool Analyzer::nested_shape(PlanId top, const SourceList& sources) const {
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

}  // namespace vorel::planner::analysis
