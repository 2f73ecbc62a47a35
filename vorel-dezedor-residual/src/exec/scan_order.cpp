#include "exec/scan_order.hpp"

#include <fmt/format.h>

#include <vorel/ir/expr.hpp>
#include <vorel/residual/compare.hpp>
#include <vorel/residual/context.hpp>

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
  // Key orders are named apart: only the other orders count against what a list keeps.
  order.signature = order.key_order ? "key " + std::string(order_prefix) : std::string(order_prefix);
  for (std::size_t k = 0; k < order.columns.size(); ++k) {
    const KeyOrder& o = order.orders[k];
    order.signature += fmt::format("{}:{}:{}:{} ", order.columns[k], int(o.descending), int(o.nulls_last), o.case_mode);
  }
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
  if (!positions) return std::optional<Selections>();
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

}  // namespace vorel::residual
