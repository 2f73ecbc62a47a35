// Inline tables: a VALUES list, a chain of one-row selects, or an empty typed select.
#include <set>

#include <fmt/format.h>

#include <vorel/sql/expr.hpp>

#include "lower/lower_parts.hpp"

namespace vorel::sql {
namespace {

Statement positional_select(const std::vector<Statement>& cells) {
  auto out = Statement::from_str("SELECT ");
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out.push_str(", ");
    out.append(cells[i]);
    out.push_str(fmt::format(" AS c{}", i + 1));
  }
  return out;
}

bool values_shape(const LowerCtx& ctx, const std::vector<ir::ColumnDecl>& columns, std::size_t rows) {
  if (rows == 0 || !ctx.caps().values_column_list) return false;
  std::set<std::string> seen;
  for (const auto& column : columns) {
    const auto name = column.name.view();
    if (name.empty() || name.size() > 60 || name.find('\0') != std::string_view::npos) return false;
    std::string lower(name);
    for (auto& c : lower) if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (!seen.insert(std::move(lower)).second) return false;
  }
  return true;
}

}  // namespace

Select lower_values(LowerCtx& ctx, const std::vector<ir::ColumnDecl>& columns, const std::vector<std::vector<Statement>>& rows) {
  const auto& d = ctx.dialect();
  Select select;
  if (values_shape(ctx, columns, rows.size())) {
    const auto alias = fresh_alias(ctx, "values");
    select.from = Statement::from_str("(VALUES ");
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r) select.from.push_str(", ");
      select.from.push_str("(");
      for (std::size_t i = 0; i < rows[r].size(); ++i) {
        if (i) select.from.push_str(", ");
        select.from.append(rows[r][i]);
      }
      select.from.push_str(")");
    }
    select.from.push_str(") AS " + alias + "(");
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) select.from.push_str(", ");
      select.from.push_str(d.quote_ident(columns[i].name.view()));
    }
    select.from.push_str(")");
    for (const auto& column : columns) {
      select.columns.push_back({ValueColumn{column.type, Statement::from_string(alias + "." + d.quote_ident(column.name.view())),
                                            std::nullopt, column.name, true}});
    }
    return select;
  }
  const auto alias = fresh_alias(ctx, "q");
  select.from = Statement::from_str("(");
  if (rows.empty()) {
    std::vector<Statement> cells;
    for (const auto& column : columns) cells.push_back(Statement::from_string(d.typed_null(column.type)));
    select.from.append(positional_select(cells));
    select.from.push_str(ctx.caps().from_dual_for_where ? " FROM DUAL WHERE 1 = 0" : " WHERE 1 = 0");
  } else {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r) select.from.push_str(" UNION ALL ");
      select.from.append(positional_select(rows[r]));
    }
  }
  select.from.push_str(")");
  select.from.push_str(d.alias_clause(alias));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    select.columns.push_back({ValueColumn{columns[i].type, Statement::from_string(fmt::format("{}.c{}", alias, i + 1)),
                                          std::nullopt, columns[i].name, true}});
  }
  return select;
}

SqlResult<Select> lower_values_node(LowerCtx& ctx, const ir::ValuesNode& node) {
  std::vector<std::vector<Statement>> rows;
  static const std::vector<SelectColumn> no_columns;
  for (const auto& row : node.rows) {
    std::vector<Statement> cells;
    for (std::size_t i = 0; i < std::min(row.size(), node.columns.size()); ++i) {
      auto types = type_in_scope(ctx, no_columns, row[i]);
      if (!types) return std::unexpected(std::move(types.error()));
      const auto cell_type = types->types.get(row[i]);
      if (cell_type && cell_type->kind == ir::IrType::Kind::null) {
        cells.push_back(Statement::from_string(ctx.dialect().typed_null(node.columns[i].type)));
        continue;
      }
      auto cell = render_condition(ctx, Scope{no_columns, *types}, row[i]);
      if (!cell) return std::unexpected(std::move(cell.error()));
      cells.push_back(std::move(*cell));
    }
    rows.push_back(std::move(cells));
  }
  return lower_values(ctx, node.columns, rows);
}

SqlResult<Select> lower_input_node(LowerCtx& ctx, ir::PlanId id, const ir::InputNode& node, const Correlation* c) {
  auto found = ctx.inputs.find(node.slot);
  if (found == ctx.inputs.end()) return std::unexpected(SqlError::internal(fmt::format("no rows for {}", ir::id_text(id))));
  std::vector<std::vector<Statement>> rows;
  for (const auto& row : found->second) {
    std::vector<Statement> cells;
    for (std::size_t i = 0; i < std::min(row.size(), node.columns.size()); ++i) {
      auto cell = render_literal(ctx, row[i], node.columns[i].type);
      if (!cell) return std::unexpected(std::move(cell.error()));
      cells.push_back(std::move(*cell));
    }
    rows.push_back(std::move(cells));
  }
  auto select = lower_values(ctx, node.columns, rows);
  if (c) {
    auto added = add_correlation(ctx, select, *c);
    if (!added) return std::unexpected(std::move(added.error()));
  }
  return select;
}

}  // namespace vorel::sql
