#include "exec/scan_order.hpp"

#include <fmt/format.h>

#include <vorel/ir/expr.hpp>
#include <vorel/ir/expr_walk.hpp>
#include <vorel/residual/compare.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/eval.hpp>

namespace vorel::residual {
namespace {

constexpr std::string_view order_prefix = "order ";

// The row column a plain one-segment path reads, as resolution placed it.
std::optional<std::uint64_t> row_column(const ResidualProgram& program, ir::ExprId expr) {
  if (program.plan.exprs().node(expr).kind() != ir::ExprKind::field) return std::nullopt;
  if (ir::index(expr) >= program.tables.expr_slots.size()) return std::nullopt;
  const ResolvedPath& path = program.tables.expr_slots[ir::index(expr)];
  if (path.start != ResolvedPath::Start::row || path.steps.size() != 1) return std::nullopt;
  return path.steps[0];
}

// Whether the sort columns lead the table's key, ascending.
bool leads_key(const ResidualProgram& program, ir::PlanId scan, const ScanOrder& order, ir::SchemaSource& columns) {
  const auto* node = program.plan.node(scan).get_if<ir::ScanNode>();
  if (!node) return false;
  const auto set = columns.entity_set(node->source);
  if (!set || order.columns.size() > set->keys.size()) return false;
  const ir::ColumnList& row = program.tables.row_type(scan);
  if (!row) return false;
  for (std::size_t k = 0; k < order.columns.size(); ++k) {
    if (order.orders[k].descending) return false;
    const std::uint64_t column = order.columns[k];
    if (column >= row->size() || (*row)[column].name.view() != set->keys[k].view()) return false;
  }
  return true;
}

// Key orders are named apart: only the other orders count against what a list keeps.
void name_order(ScanOrder& order) {
  order.signature = order.key_order ? "key " + std::string(order_prefix) : std::string(order_prefix);
  for (std::size_t k = 0; k < order.columns.size(); ++k) {
    const KeyOrder& o = order.orders[k];
    order.signature += fmt::format("{}:{}:{}:{} ", order.columns[k], int(o.descending), int(o.nulls_last), o.case_mode);
  }
}

// The positions of the table's key columns in the scanned rows, in key order.
std::optional<std::vector<std::uint64_t>> key_columns(const ResidualProgram& program, ir::PlanId scan,
                                                      ir::SchemaSource& columns) {
  const auto* node = program.plan.node(scan).get_if<ir::ScanNode>();
  if (!node) return std::nullopt;
  const auto set = columns.entity_set(node->source);
  const ir::ColumnList& row = program.tables.row_type(scan);
  if (!set || !row || set->keys.empty()) return std::nullopt;
  std::vector<std::uint64_t> positions;
  for (const ir::SharedText& key : set->keys) {
    std::optional<std::uint64_t> found;
    for (std::size_t i = 0; i < row->size() && !found; ++i) {
      if ((*row)[i].name.view() == key.view()) found = i;
    }
    if (!found) return std::nullopt;
    positions.push_back(*found);
  }
  return positions;
}

struct KeptOrder {
  Positions positions;  // null: the list's own order
};

// Reads the sort columns of every row into one flat list, row i at i * width; nothing when a
// row is narrower than a sort column.
std::optional<std::vector<ir::Value>> key_rows(const RowList& rows, std::span<const std::uint64_t> columns) {
  const std::size_t width = columns.size();
  std::vector<ir::Value> keys(rows.size() * width);
  const std::vector<PackedRow>* packed = rows.packed();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (packed) {
      const PackedRow& row = (*packed)[i];
      for (std::size_t k = 0; k < width; ++k) {
        if (columns[k] >= row.width()) return std::nullopt;
        keys[i * width + k] = row.value(std::size_t(columns[k]));
      }
    } else {
      const Row& row = *rows.find_unpacked(i);
      for (std::size_t k = 0; k < width; ++k) {
        if (columns[k] >= row.size()) return std::nullopt;
        keys[i * width + k] = row[std::size_t(columns[k])];
      }
    }
  }
  return keys;
}

// Builds the order of a list: null when it already stands in it, else the stable permutation
// (ties keep their stored order, as a stable Sort over the scan keeps them).
std::optional<Positions> build_order(const RowList& rows, const ScanOrder& order) {
  const std::size_t width = order.columns.size();
  auto keys = key_rows(rows, order.columns);
  if (!keys) return std::nullopt;
  const auto key_of = [&](std::uint64_t i) {
    return std::span<const ir::Value>(keys->data() + std::size_t(i) * width, width);
  };
  bool sorted = true;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    auto compared = compare_key_rows(key_of(i - 1), key_of(i), order.orders);
    if (!compared) return std::nullopt;
    if (*compared != PartialOrdering::less && *compared != PartialOrdering::equal) {
      sorted = false;
      break;
    }
  }
  if (sorted) return Positions();
  std::vector<std::uint64_t> positions(rows.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
  if (!sort_by_key_rows(positions, key_of, order.orders)) return std::nullopt;
  return std::make_shared<const std::vector<std::uint64_t>>(std::move(positions));
}

}  // namespace

std::optional<ScanOrder> find_scan_order(const ResidualProgram& program, ir::PlanId sort_id, ir::SchemaSource& columns) {
  const auto* sort = program.plan.node(sort_id).get_if<ir::SortNode>();
  if (!sort || sort->keys.empty()) return std::nullopt;
  ScanOrder order;
  for (const ir::SortKey& key : sort->keys) {
    const auto column = row_column(program, key.expr);
    if (!column) return std::nullopt;
    order.columns.push_back(*column);
  }
  ir::PlanId at = sort->input;
  for (;;) {
    const ir::PlanNode& node = program.plan.node(at);
    if (const auto* filter = node.get_if<ir::FilterNode>()) {
      at = filter->input;
    } else if (const auto* count = node.get_if<ir::CountNode>()) {
      at = count->input;
    } else if (const auto* search = node.get_if<ir::SearchNode>()) {
      at = search->input;
    } else if (const auto* project = node.get_if<ir::ProjectNode>()) {
      for (std::uint64_t& column : order.columns) {
        if (column >= project->columns.size()) return std::nullopt;
        const auto below = row_column(program, project->columns[std::size_t(column)].expr);
        if (!below) return std::nullopt;
        column = *below;
      }
      at = project->input;
    } else if (node.kind() == ir::PlanKind::scan) {
      break;
    } else {
      return std::nullopt;
    }
  }
  order.scan = at;
  std::vector<std::uint8_t> codes;
  for (const ir::SortKey& key : sort->keys) codes.push_back(program.tables.collation_of(key.expr));
  order.orders = key_orders(sort->keys, codes);
  order.key_order = leads_key(program, at, order, columns);
  name_order(order);
  return order;
}

std::optional<Positions> ordered_positions(const RowList& rows, const ScanOrder& order) {
  if (auto kept = rows.find_index(order.signature)) return std::static_pointer_cast<const KeptOrder>(kept)->positions;
  auto kept = rows.find_or_build(order.signature, [&]() -> std::shared_ptr<const KeptOrder> {
    if (!order.key_order && rows.count_indexes(order_prefix) >= max_kept_orders) return nullptr;
    auto built = build_order(rows, order);
    if (!built) return nullptr;
    return std::make_shared<const KeptOrder>(KeptOrder{std::move(*built)});
  });
  if (!kept) return std::nullopt;
  return std::static_pointer_cast<const KeptOrder>(kept)->positions;
}

Result<std::optional<Selections>> select_in_order(const ResidualProgram& program, const ScanOrder& order,
                                                  const Selections& selections, ResidualContext& ctx) {
  auto rows = node_rows(ctx, program, order.scan);
  if (!rows) return std::unexpected(std::move(rows.error()));
  const auto positions = ordered_positions(**rows, order);
  if (!positions || (*positions && order.narrowed)) return std::optional<Selections>();
  const RowSelection* selected = nullptr;
  for (const RowSelection& selection : selections) {
    if (selection.leaf == order.scan) selected = &selection;
  }
  if (!*positions) {
    // A correlation's selection walks the stored order only when its positions ascend.
    if (selected && selected->positions && !std::ranges::is_sorted(*selected->positions)) {
      return std::optional<Selections>();
    }
    return std::optional<Selections>(selections);
  }
  if (selected) return std::optional<Selections>();
  Selections out = selections;
  out.push_back(RowSelection{order.scan, *positions});
  return std::optional<Selections>(std::move(out));
}

std::optional<std::vector<std::uint64_t>> filter_columns(const ResidualProgram& program, ir::PlanId filter_id) {
  const auto* filter = program.plan.node(filter_id).get_if<ir::FilterNode>();
  if (!filter || program.plan.node(filter->input).kind() != ir::PlanKind::scan) return std::nullopt;
  std::vector<std::uint64_t> columns;
  bool readable = true;
  ir::walk_expr(program.plan.exprs(), filter->predicate, [&](ir::ExprId id, const ir::ExprNode& node) {
    if (!readable) return false;
    switch (node.kind()) {
      case ir::ExprKind::exists:
      case ir::ExprKind::scalar_subquery:
        readable = false;
        return false;
      case ir::ExprKind::field: {
        if (ir::index(id) >= program.tables.expr_slots.size()) {
          readable = false;
          return false;
        }
        const ResolvedPath& path = program.tables.expr_slots[ir::index(id)];
        if (path.start == ResolvedPath::Start::row) {
          if (path.steps.empty()) readable = false;
          else columns.push_back(path.steps[0]);
        } else if (path.start != ResolvedPath::Start::var) {
          readable = false;
        }
        return true;
      }
      default: return true;
    }
  });
  if (!readable) return std::nullopt;
  std::ranges::sort(columns);
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  return columns;
}

std::optional<std::vector<ir::ExprId>> scan_filter_conjuncts(const ResidualProgram& program, ir::PlanId filter_id) {
  const auto* filter = program.plan.node(filter_id).get_if<ir::FilterNode>();
  if (!filter || program.plan.node(filter->input).kind() != ir::PlanKind::scan) return std::nullopt;
  if (const auto* all = program.plan.exprs().node(filter->predicate).get_if<ir::AndExpr>()) return all->items;
  return std::vector<ir::ExprId>{filter->predicate};
}

std::optional<KeyLookup> find_key_lookup(const ResidualProgram& program, ir::PlanId filter_id, ir::SchemaSource& columns) {
  auto found = scan_filter_conjuncts(program, filter_id);
  if (!found) return std::nullopt;
  const std::vector<ir::ExprId>& conjuncts = *found;
  const auto* filter = program.plan.node(filter_id).get_if<ir::FilterNode>();
  const auto& exprs = program.plan.exprs();
  // A value known before any row is read: literals and parameters under operators and casts.
  const auto constant = [&](ir::ExprId id) {
    bool known = true;
    ir::walk_expr(exprs, id, [&](ir::ExprId, const ir::ExprNode& node) {
      switch (node.kind()) {
        case ir::ExprKind::field:
        case ir::ExprKind::lambda:
        case ir::ExprKind::exists:
        case ir::ExprKind::scalar_subquery:
        case ir::ExprKind::database: known = false; return false;
        default: return known;
      }
    });
    return known;
  };
  struct Fixed {
    std::uint64_t column;
    ir::ExprId value;
    std::uint8_t code;
  };
  std::vector<Fixed> fixed;
  for (const ir::ExprId conjunct : conjuncts) {
    const auto* compare = exprs.node(conjunct).get_if<ir::CompareExpr>();
    // Null-safe equality too: a null value finds the null keys, which sort first.
    if (!compare || (compare->op != ir::CompareOp::eq && compare->op != ir::CompareOp::not_distinct)) continue;
    const std::uint8_t code = program.tables.collation_of(conjunct);
    if (const auto column = row_column(program, compare->lhs); column && constant(compare->rhs)) {
      fixed.push_back(Fixed{*column, compare->rhs, code});
    } else if (const auto other = row_column(program, compare->rhs); other && constant(compare->lhs)) {
      fixed.push_back(Fixed{*other, compare->lhs, code});
    }
  }
  if (fixed.empty()) return std::nullopt;
  const auto keys = key_columns(program, filter->input, columns);
  if (!keys) return std::nullopt;
  KeyLookup lookup;
  lookup.order.scan = filter->input;
  lookup.order.key_order = true;
  for (const std::uint64_t key : *keys) {
    const auto found = std::ranges::find(fixed, key, &Fixed::column);
    if (found == fixed.end()) break;
    lookup.order.columns.push_back(key);
    lookup.order.orders.push_back(KeyOrder{.descending = false, .nulls_last = false, .case_mode = found->code});
    lookup.values.push_back(found->value);
  }
  if (lookup.values.empty()) return std::nullopt;
  name_order(lookup.order);
  return lookup;
}

Result<std::optional<Selections>> select_by_key(const ResidualProgram& program, const KeyLookup& lookup,
                                                const Selections& selections, ResidualContext& ctx) {
  const ScanOrder& order = lookup.order;
  for (const RowSelection& selection : selections) {
    if (selection.leaf == order.scan) return std::optional<Selections>();
  }
  auto rows = node_rows(ctx, program, order.scan);
  if (!rows) return std::unexpected(std::move(rows.error()));
  const auto positions = ordered_positions(**rows, order);
  if (!positions) return std::optional<Selections>();
  // Values that fail to evaluate are left to the Filter, which reports them as it would.
  EvalScope scope(program);
  std::vector<ir::Value> wanted;
  for (const ir::ExprId expr : lookup.values) {
    auto value = eval_expr(scope, expr, EvalRow::none(), ctx);
    if (!value) return std::optional<Selections>();
    wanted.push_back(std::move(*value));
  }
  const RowList& list = **rows;
  const std::size_t width = order.columns.size();
  const auto at = [&](std::size_t rank) { return *positions ? (**positions)[rank] : std::uint64_t(rank); };
  std::vector<ir::Value> key(width);
  // Compares the key of the row at `rank` with the wanted values; nothing when they do not compare.
  const auto compare_at = [&](std::size_t rank) -> std::optional<PartialOrdering> {
    const std::uint64_t position = at(rank);
    const Row* unpacked = list.find_unpacked(std::size_t(position));
    for (std::size_t k = 0; k < width; ++k) {
      const std::size_t column = std::size_t(order.columns[k]);
      if (unpacked) {
        if (column >= unpacked->size()) return std::nullopt;
        key[k] = (*unpacked)[column];
      } else {
        const PackedRow& packed = (*list.packed())[std::size_t(position)];
        if (column >= packed.width()) return std::nullopt;
        key[k] = packed.value(column);
      }
    }
    auto compared = compare_key_rows(key, wanted, order.orders);
    if (!compared) return std::nullopt;
    return *compared;
  };
  // The first rank whose key is not below the wanted values (or, with `after`, not at them).
  const auto bound = [&](bool after) -> std::optional<std::size_t> {
    std::size_t low = 0, high = list.size();
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      const auto compared = compare_at(middle);
      if (!compared) return std::nullopt;
      const bool before = *compared == PartialOrdering::less || (after && *compared == PartialOrdering::equal);
      if (before) low = middle + 1;
      else high = middle;
    }
    return low;
  };
  const auto first = bound(false);
  const auto last = first ? bound(true) : std::nullopt;
  if (!first || !last) return std::optional<Selections>();
  auto chosen = std::make_shared<std::vector<std::uint64_t>>();
  chosen->reserve(*last > *first ? *last - *first : 0);
  for (std::size_t rank = *first; rank < *last; ++rank) chosen->push_back(at(rank));
  Selections out = selections;
  out.push_back(RowSelection{order.scan, std::move(chosen)});
  return std::optional<Selections>(std::move(out));
}

}  // namespace vorel::residual
