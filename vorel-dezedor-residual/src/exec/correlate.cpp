#include <vorel/residual/correlate.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/residual/context.hpp>

namespace vorel::residual {
namespace {

const Positions& no_positions() {
  static const Positions empty = std::make_shared<const std::vector<std::uint64_t>>();
  return empty;
}

// The rows a correlation matches against: a Scan's or Input's own rows, or, for any other leaf
// (a Union, a Join), the rows of its operator tree, run once per run and kept for the cursors
// that replay its selected rows.
Result<SharedRows> leaf_rows(const ResidualProgram& program, ir::PlanId root, ir::PlanId leaf, ResidualContext& ctx) {
  const ir::PlanKind kind = program.plan.node(leaf).kind();
  if (kind == ir::PlanKind::scan || kind == ir::PlanKind::input) return node_rows(ctx, program, leaf);
  if (const auto cached = ctx.rows_cache.find(leaf); cached != ctx.rows_cache.end()) return cached->second;
  // Operators keep the program alive by a shared reference; this one lives only for this read.
  const SharedProgram borrowed(std::shared_ptr<const ResidualProgram>(), &program);
  auto tree = build_operator(borrowed, leaf, {}, ctx);
  if (!tree) return std::unexpected(std::move(tree.error()));
  const std::string holder = fmt::format("rows of correlated sub-plan plan#{}", ir::index(root));
  std::vector<Row> rows;
  for (;;) {
    auto row = (*tree)->next(ctx);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    if (auto charged = ctx.charge_rows(1, holder); !charged) return std::unexpected(std::move(charged.error()));
    rows.push_back(std::move((*row)->values));
  }
  SharedRows shared = std::make_shared<const RowList>(std::move(rows));
  ctx.rows_cache.insert_or_assign(leaf, shared);
  return shared;
}

// What a group table over a row list is keyed by: the inner columns with their comparison modes.
std::string group_signature(const Correlation& correlation) {
  std::string signature = "group";
  for (std::size_t k = 0; k < correlation.inner_positions.size(); ++k) {
    signature += fmt::format(" {}:{}:{}", correlation.inner_positions[k], correlation.case_modes[k],
                             correlation.doubles[k]);
  }
  return signature;
}

// Groups the rows of a list by the correlation's inner key columns, reading only those columns.
Result<std::shared_ptr<const GroupTable>> build_groups(const RowList& rows, const Correlation& correlation) {
  KeyListMap<std::vector<std::uint64_t>> building;
  KeyList key;
  const std::vector<PackedRow>* packed = rows.packed();
  for (std::size_t position = 0; position < rows.size(); ++position) {
    const Row* unpacked = packed ? nullptr : rows.find_unpacked(position);
    const std::size_t width = packed ? (*packed)[position].width() : unpacked->size();
    key.clear();
    bool keyed = true;
    for (std::size_t k = 0; k < correlation.inner_positions.size() && keyed; ++k) {
      const std::uint64_t column = correlation.inner_positions[k];
      if (column >= width) {
        keyed = false;
        break;
      }
      const ir::Value value = packed ? (*packed)[position].value(std::size_t(column)) : (*unpacked)[column];
      auto part = key_of_value(value, correlation.case_modes[k], correlation.doubles[k] != 0, false);
      if (!part) return std::unexpected(std::move(part.error()));
      if (!*part) keyed = false;
      else key.push_back(std::move(**part));
    }
    if (keyed) building[key].push_back(position);
  }
  auto table = std::make_shared<GroupTable>();
  table->groups.reserve(building.size());
  for (auto& [group_key, positions] : building) {
    positions.shrink_to_fit();
    table->groups.emplace(group_key, std::make_shared<const std::vector<std::uint64_t>>(std::move(positions)));
  }
  return std::shared_ptr<const GroupTable>(std::move(table));
}

Result<std::shared_ptr<const GroupTable>> group_leaf(const ResidualProgram& program, ir::PlanId root,
                                                     const Correlation& correlation, ResidualContext& ctx) {
  if (const auto cached = ctx.group_tables.find(root); cached != ctx.group_tables.end()) return cached->second;
  auto rows = leaf_rows(program, root, correlation.leaf, ctx);
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto shared = kept_groups(**rows, correlation);
  if (!shared) return shared;
  ctx.group_tables.insert_or_assign(root, *shared);
  return shared;
}

}  // namespace

Result<std::shared_ptr<const GroupTable>> kept_groups(const RowList& rows, const Correlation& correlation) {
  // A stored table's rows outlive the request: the table grouped by one read serves the next.
  const std::string signature = group_signature(correlation);
  if (auto kept = std::static_pointer_cast<const GroupTable>(rows.find_index(signature))) return kept;
  std::optional<Error> failed;
  auto built = rows.find_or_build(signature, [&]() -> std::shared_ptr<const GroupTable> {
    auto table = build_groups(rows, correlation);
    if (!table) {
      failed = std::move(table.error());
      return nullptr;
    }
    return std::move(*table);
  });
  if (failed) return std::unexpected(std::move(*failed));
  return std::static_pointer_cast<const GroupTable>(built);
}

Result<Positions> correlated_rows(const ResidualProgram& program, ir::PlanId root, const Correlation& correlation,
                                  std::span<const ir::Value> outer, ResidualContext& ctx) {
  KeyList key;
  key.reserve(correlation.outer_positions.size());
  for (std::size_t k = 0; k < correlation.outer_positions.size(); ++k) {
    const std::uint64_t column = correlation.outer_positions[k];
    if (column >= outer.size()) return no_positions();
    auto part = key_of_value(outer[column], correlation.case_modes[k], correlation.doubles[k] != 0, false);
    if (!part) return std::unexpected(std::move(part.error()));
    if (!*part) return no_positions();
    key.push_back(std::move(**part));
  }
  auto table = group_leaf(program, root, correlation, ctx);
  if (!table) return std::unexpected(std::move(table.error()));
  const auto found = (*table)->groups.find(key);
  if (found == (*table)->groups.end()) return no_positions();
  return found->second;
}

void bind_input_leaf(Selections& selections, ir::PlanId leaf, Positions positions) {
  std::erase_if(selections, [&](const RowSelection& selection) { return selection.leaf == leaf; });
  selections.push_back(RowSelection{leaf, std::move(positions)});
}

}  // namespace vorel::residual
