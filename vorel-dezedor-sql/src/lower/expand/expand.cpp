// $expand in one statement: the parent select gains a column holding the related rows as JSON.
#include <algorithm>

#include <fmt/format.h>

#include "lower/expand/one_row.hpp"
#include "lower/lower_parts.hpp"

namespace vorel::sql {
namespace {

constexpr std::size_t max_pg_cells = 99;

bool scalar_is(const ir::IrType& t, ir::ScalarKind k) { return t.kind == ir::IrType::Kind::scalar && t.scalar.kind == k; }

Statement wrap(std::string_view open, const Statement& x, std::string_view close) {
  auto out = Statement::from_str(open);
  out.append(x);
  out.push_str(close);
  return out;
}

Statement pg_json_cell(const LowerCtx& ctx, const ValueColumn& c) {
  if (!ctx.caps().read_as_text) return c.expr;
  using K = ir::ScalarKind;
  if (scalar_is(c.type, K::double_)) return wrap("CAST(CAST(", c.expr, " AS float8) AS text)");
  if (c.type.kind == ir::IrType::Kind::scalar && !scalar_is(c.type, K::uint128) && !scalar_is(c.type, K::decimal) &&
      !scalar_is(c.type, K::json)) {
    return c.expr;
  }
  return wrap("CAST(", c.expr, " AS text)");
}

SqlResult<Statement> mariadb_json_cell(const LowerCtx& ctx, const ValueColumn& c) {
  using K = ir::ScalarKind;
  if (c.type.kind != ir::IrType::Kind::scalar || scalar_is(c.type, K::uint128) || scalar_is(c.type, K::decimal) ||
      scalar_is(c.type, K::guid)) {
    return wrap("CAST(", c.expr, " AS CHAR)");
  }
  if (scalar_is(c.type, K::double_)) {
    if (!ctx.target.exact_double_text) {
      return std::unexpected(
          SqlError::unsupported("a double inside a MariaDB nested read (this server's text is not exact)"));
    }
    return wrap("CAST(CAST(", c.expr, " AS DOUBLE) AS CHAR)");
  }
  if (scalar_is(c.type, K::string) && c.collation_name && !c.collation_name->starts_with("utf8mb4_")) {
    return wrap("CAST(", c.expr, " AS CHAR)");
  }
  if (scalar_is(c.type, K::binary)) return wrap("HEX(", c.expr, ")");
  return c.expr;
}

// Every SQLite scalar cell travels as a JSON string or null; binary values as hexadecimal text,
// doubles with 20 significant digits (a cast to text keeps only 15, which changes the double).
Statement sqlite_leaf(const ValueColumn& c) {
  const bool binary = scalar_is(c.type, ir::ScalarKind::binary);
  if (binary || scalar_is(c.type, ir::ScalarKind::double_)) {
    auto out = Statement::from_str("CASE WHEN ");
    out.append(c.expr);
    out.push_str(binary ? " IS NULL THEN NULL ELSE hex(" : " IS NULL THEN NULL ELSE printf('%!.20g', ");
    out.append(c.expr);
    out.push_str(") END");
    return out;
  }
  return wrap("CAST(", c.expr, " AS TEXT)");
}

void join_into(Statement& out, const std::vector<Statement>& items, std::string_view separator) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_str(separator);
    out.append(items[i]);
  }
}

// The Count node an expansion's sub-plan ends in, when it wants the related rows counted.
std::optional<ir::PlanId> wanted_count(const LowerCtx& ctx, ir::PlanId id) {
  for (;;) {
    const auto& node = ctx.plan.node(id);
    if (const auto* n = node.get_if<ir::FilterNode>()) id = n->input;
    else if (const auto* n = node.get_if<ir::ProjectNode>()) id = n->input;
    else if (const auto* n = node.get_if<ir::SortNode>()) id = n->input;
    else if (const auto* n = node.get_if<ir::ExpandNode>()) id = n->input;
    else if (const auto* n = node.get_if<ir::SearchNode>()) id = n->input;
    else if (const auto* n = node.get_if<ir::PageNode>()) id = n->input;
    else if (const auto* n = node.get_if<ir::WindowNode>()) id = n->input;
    else break;
  }
  const auto* count = ctx.plan.node(id).get_if<ir::CountNode>();
  if (count && count->mode == ir::CountMode::exact) return id;
  return std::nullopt;
}

struct Lowered {
  Select select;
  std::optional<Statement> count;
};

// Lowers a sub-plan one expansion deeper, collecting the count it leaves.
SqlResult<Lowered> lower_nested(LowerCtx& ctx, ir::PlanId sub, const Correlation& correlation, bool count_protocol) {
  auto saved_request = std::move(ctx.count_request);
  auto saved_slot = std::move(ctx.count_slot);
  ctx.count_request = count_protocol ? wanted_count(ctx, sub) : std::nullopt;
  ctx.count_slot.reset();
  ++ctx.expand_depth;
  auto select = lower_node(ctx, sub, &correlation);
  --ctx.expand_depth;
  auto count = std::move(ctx.count_slot);
  ctx.count_request = std::move(saved_request);
  ctx.count_slot = std::move(saved_slot);
  if (!select) return std::unexpected(std::move(select.error()));
  return Lowered{std::move(*select), std::move(count)};
}

SqlResult<Correlation> correlation_of(const ir::Navigation& navigation, const Select& parent) {
  Correlation correlation;
  for (const auto& key : navigation.keys) {
    auto outer = value_column(parent.columns, key.outer.view());
    if (!outer) return std::unexpected(std::move(outer.error()));
    correlation.pairs.push_back({key.inner, std::move(outer->expr), key.collation});
  }
  return correlation;
}

struct Cells {
  std::vector<Statement> exprs;
  std::vector<NestedCell> cells;
};

template <class ValueCell>
SqlResult<Cells> cells_of(const std::vector<SelectColumn>& columns, ValueCell&& value_cell,
                          std::string_view nested_open, std::string_view nested_close) {
  Cells out;
  for (const auto& column : columns) {
    if (const auto* value = std::get_if<ValueColumn>(&column.column)) {
      auto cell = value_cell(*value);
      if (!cell) return std::unexpected(std::move(cell.error()));
      out.exprs.push_back(std::move(*cell));
      out.cells.push_back({value->type, std::string(value->name.view()), std::nullopt});
    } else if (const auto* nested = std::get_if<NestedColumn>(&column.column)) {
      out.exprs.push_back(wrap(nested_open, nested->expr, nested_close));
      out.cells.push_back({ir::IrType::null(), std::string(nested->name.view()), nested->descriptor});
    } else {
      return std::unexpected(SqlError::unsupported("a joined row inside an expansion"));
    }
  }
  return out;
}

Statement where_text(const Select& s) {
  Statement out;
  if (s.where.empty()) return out;
  out.push_str(" WHERE ");
  join_into(out, s.where, " AND ");
  return out;
}

SqlResult<Select> expand_postgres(LowerCtx& ctx, ir::PlanId id, const ir::ExpandNode& node, const Correlation* c) {
  auto parent = lower_node(ctx, node.input, c);
  if (!parent) return parent;
  if (parent->page || parent->group_by || parent->windowed) {
    parent = wrap_as_derived(ctx, std::move(*parent));
    if (!parent) return parent;
  }
  auto correlation = correlation_of(*node.navigation, *parent);
  if (!correlation) return std::unexpected(std::move(correlation.error()));
  const auto cardinality = std::uint8_t(node.navigation->cardinality == ir::Cardinality::one ? 0 : 1);
  // A counted navigation: plain counts of the related rows, read by one scalar sub-select.
  if (const auto* aggregate = ctx.plan.node(node.each).get_if<ir::AggregateNode>();
      aggregate && aggregate->groups.empty() && !aggregate->measures.empty() &&
      std::all_of(aggregate->measures.begin(), aggregate->measures.end(), [](const ir::Measure& m) {
        return m.func.kind == ir::MeasureFn::Kind::count && !m.arg && !m.filter && !m.distinct;
      })) {
    auto counted = lower_nested(ctx, aggregate->input, *correlation, false);
    if (!counted) return std::unexpected(std::move(counted.error()));
    const auto& s = counted->select;
    if (!s.page && !s.group_by && !s.windowed && !s.from.empty() && s.correlated_in_where) {
      const auto k = aggregate->measures.size();
      std::string c = "COUNT(*)";
      if (k > 1) {
        c = "json_build_array(json_build_array(COUNT(*)";
        for (std::size_t i = 1; i < k; ++i) c += ", COUNT(*)";
        c += "))";
      }
      NestedColumn column;
      column.name = node.name;
      column.expr = Statement::from_string("(SELECT " + c + " FROM ");
      column.expr.append(s.from);
      column.expr.append(where_text(s));
      column.expr.push_str(")");
      for (const auto& m : aggregate->measures) {
        column.descriptor.cells.push_back({ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)),
                                           std::string(m.name.view()), std::nullopt});
      }
      column.descriptor.encoding = NestedEncoding::postgres;
      column.descriptor.expand_node = ir::index(id);
      column.descriptor.expand_id = node.slot;
      column.descriptor.cardinality = cardinality;
      column.descriptor.bare_count = k == 1;
      parent->columns.push_back({std::move(column)});
      return parent;
    }
  }
  // A to-one navigation on the target's whole key: one row at most, joined or read by a sub-select.
  if (node.navigation->cardinality == ir::Cardinality::one && !wanted_count(ctx, node.each)) {
    auto table = ctx.tables.table(node.navigation->target, ctx.facts);
    if (table && !table->primary_key.empty() && covers_primary_key(*table, *node.navigation)) {
      auto one = lower_nested(ctx, node.each, *correlation, false);
      if (!one) return std::unexpected(std::move(one.error()));
      const auto& s = one->select;
      if (!s.page && !s.group_by && !s.windowed && !s.from.empty() && s.correlated_in_where && !s.correlated_below &&
          s.columns.size() <= max_pg_cells) {
        auto cells = cells_of(s.columns, [&](const ValueColumn& v) -> SqlResult<Statement> { return pg_json_cell(ctx, v); },
                              "", "");
        if (cells) {
          auto row = Statement::from_str("json_build_array(json_build_array(");
          join_into(row, cells->exprs, ", ");
          row.push_str("))");
          NestedColumn column;
          column.name = node.name;
          if (auto head = left_join_one_row(ctx, *table, *parent, s)) {
            column.expr = std::move(*head);
            column.expr.append(row);
            column.expr.push_str(" END");
          } else {
            column.expr = Statement::from_str("(SELECT ");
            column.expr.append(row);
            column.expr.push_str(" FROM ");
            column.expr.append(s.from);
            column.expr.append(where_text(s));
            column.expr.push_str(")");
          }
          column.descriptor = NestedDescriptor{NestedEncoding::postgres, std::move(cells->cells), ir::index(id), node.slot,
                                               0, false, false};
          parent->columns.push_back({std::move(column)});
          return parent;
        }
      }
    }
  }
  auto inner = lower_nested(ctx, node.each, *correlation, true);
  if (!inner) return std::unexpected(std::move(inner.error()));
  auto wrapped = wrap_as_derived(ctx, std::move(inner->select));
  if (!wrapped) return wrapped;
  auto cells = cells_of(wrapped->columns, [&](const ValueColumn& v) -> SqlResult<Statement> { return pg_json_cell(ctx, v); },
                        "", "");
  if (!cells) return std::unexpected(std::move(cells.error()));
  if (cells->exprs.size() > max_pg_cells) {
    return std::unexpected(SqlError::unsupported(
        fmt::format("an expansion of {} columns (json_build_array takes {})", cells->exprs.size(), max_pg_cells)));
  }
  auto lateral = Statement::from_str("SELECT COALESCE(json_agg(json_build_array(");
  join_into(lateral, cells->exprs, ", ");
  lateral.push_str(")");
  std::vector<Statement> keys;
  for (const auto& key : wrapped->order) {
    if (key.unsorted) continue;
    auto text = render_order_key(ctx, key, false);
    if (!text) return std::unexpected(std::move(text.error()));
    keys.push_back(std::move(*text));
  }
  if (!keys.empty()) {
    lateral.push_str(" ORDER BY ");
    join_into(lateral, keys, ", ");
  }
  lateral.push_str("), '[]'::json) AS j");
  if (inner->count) {
    lateral.push_str(", ");
    lateral.append(*inner->count);
    lateral.push_str(" AS n");
  }
  lateral.push_str(" FROM ");
  lateral.append(wrapped->from);
  const auto alias = fresh_alias(ctx, "q");
  parent->from.push_str(" LEFT JOIN LATERAL (");
  parent->from.append(lateral);
  parent->from.push_str(") AS " + alias + " ON TRUE");
  NestedColumn column;
  column.name = node.name;
  column.expr = inner->count ? Statement::from_string(fmt::format("json_build_array({0}.j, {0}.n)", alias))
                             : Statement::from_string(alias + ".j");
  column.descriptor = NestedDescriptor{NestedEncoding::postgres, std::move(cells->cells), ir::index(id), node.slot,
                                       std::uint8_t(node.navigation->cardinality == ir::Cardinality::one ? 0 : 1),
                                       inner->count.has_value(), false};
  parent->columns.push_back({std::move(column)});
  return parent;
}

// MariaDB and SQLite: a to-one navigation on the target's whole key, read by a LEFT JOIN of the
// parent's select. False when the form does not apply; the parent is then untouched.
SqlResult<bool> one_row_join(LowerCtx& ctx, ir::PlanId id, const ir::ExpandNode& node, Select& parent,
                             const Select& inner) {
  const bool maria = ctx.caps().nested_read == 2;
  if (node.navigation->cardinality != ir::Cardinality::one || node.navigation->keys.empty() || inner.group_by ||
      inner.page || inner.columns.size() > max_pg_cells) {
    return false;
  }
  for (const auto& column : inner.columns) {
    if (std::holds_alternative<RowColumn>(column.column)) return false;
  }
  auto table = ctx.tables.table(node.navigation->target, ctx.facts);
  if (!table || table->primary_key.empty() || !covers_primary_key(*table, *node.navigation)) return false;
  if (!table_alias(inner.from) || !first_key_column(*table)) return false;
  auto cells = maria ? cells_of(inner.columns, [&](const ValueColumn& v) { return mariadb_json_cell(ctx, v); }, "", "")
                     : cells_of(inner.columns, [](const ValueColumn& v) -> SqlResult<Statement> { return sqlite_leaf(v); },
                                "json(", ")");
  if (!cells) return std::unexpected(std::move(cells.error()));
  auto head = left_join_one_row(ctx, *table, parent, inner);
  if (!head) return false;
  NestedColumn column;
  column.name = node.name;
  column.expr = std::move(*head);
  column.expr.push_str(maria ? "JSON_ARRAY(JSON_ARRAY(" : "json_array(json_object('cells', JSON_ARRAY(");
  join_into(column.expr, cells->exprs, ", ");
  column.expr.push_str(maria ? ")) END" : "))) END");
  column.descriptor.encoding = maria ? NestedEncoding::mariadb : NestedEncoding::sqlite;
  column.descriptor.cells = std::move(cells->cells);
  column.descriptor.expand_node = ir::index(id);
  column.descriptor.expand_id = node.slot;
  column.descriptor.cardinality = 0;
  parent.columns.push_back({std::move(column)});
  return true;
}

SqlResult<Select> expand_scalar(LowerCtx& ctx, ir::PlanId id, const ir::ExpandNode& node, const Correlation* c) {
  const bool maria = ctx.caps().nested_read == 2;
  auto parent = lower_node(ctx, node.input, c);
  if (!parent) return parent;
  if (parent->group_by || parent->windowed || (parent->page && !c)) {
    parent = wrap_as_derived(ctx, std::move(*parent));
    if (!parent) return parent;
  }
  auto correlation = correlation_of(*node.navigation, *parent);
  if (!correlation) return std::unexpected(std::move(correlation.error()));
  const auto* aggregate = ctx.plan.node(node.each).get_if<ir::AggregateNode>();
  auto inner = lower_nested(ctx, aggregate ? aggregate->input : node.each, *correlation, true);
  if (!inner) return std::unexpected(std::move(inner.error()));
  auto& select = inner->select;
  if (aggregate) {
    select.columns.clear();
    for (const auto& measure : aggregate->measures) {
      select.columns.push_back({ValueColumn{ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)),
                                            Statement::from_string(std::string(ctx.dialect().count_function()) + "(*)"),
                                            std::nullopt, measure.name, false}});
    }
    select.order.clear();
    select.group_by.emplace();
  }
  if (!select.correlated_in_where || select.correlated_below || select.windowed ||
      (select.group_by && (!select.group_by->empty() || select.page))) {
    return std::unexpected(SqlError::unsupported("a nested read whose correlation is not in one select's WHERE (MariaDB)"));
  }
  if (!inner->count && !aggregate && (maria || !c)) {
    auto joined = one_row_join(ctx, id, node, *parent, select);
    if (!joined) return std::unexpected(std::move(joined.error()));
    if (*joined) return parent;
  }
  NestedColumn column;
  column.name = node.name;
  column.descriptor.encoding = maria ? NestedEncoding::mariadb : NestedEncoding::sqlite;
  column.descriptor.expand_node = ir::index(id);
  column.descriptor.expand_id = node.slot;
  column.descriptor.cardinality = node.navigation->cardinality == ir::Cardinality::one ? 0 : 1;
  if (aggregate && select.columns.size() == 1 && !inner->count) {
    column.expr = Statement::from_str("(SELECT COUNT(*) FROM ");
    column.expr.append(select.from);
    column.expr.append(where_text(select));
    column.expr.push_str(")");
    column.descriptor.cells.push_back({ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)),
                                       std::string(aggregate->measures.front().name.view()), std::nullopt});
    column.descriptor.bare_count = true;
    parent->columns.push_back({std::move(column)});
    return parent;
  }
  auto cells = maria ? cells_of(select.columns, [&](const ValueColumn& v) { return mariadb_json_cell(ctx, v); }, "", "")
                     : cells_of(select.columns, [](const ValueColumn& v) -> SqlResult<Statement> { return sqlite_leaf(v); },
                                "json(", ")");
  if (!cells) return std::unexpected(std::move(cells.error()));
  auto row = Statement::from_str("JSON_ARRAY(");
  join_into(row, cells->exprs, ", ");
  row.push_str(")");
  Statement value;
  if (maria) {
    if (select.group_by) {
      value = Statement::from_str("(SELECT JSON_ARRAY(");
      value.append(row);
      value.push_str(") FROM ");
    } else {
      value = Statement::from_str("(SELECT JSON_ARRAYAGG(");
      value.append(row);
      std::vector<Statement> keys;
      for (const auto& key : select.order) {
        if (key.unsorted) continue;
        auto text = render_order_key(ctx, key, true);
        if (!text) return std::unexpected(std::move(text.error()));
        keys.push_back(std::move(*text));
      }
      if (!keys.empty()) {
        value.push_str(" ORDER BY ");
        join_into(value, keys, ", ");
      }
      if (select.page) {
        value.push_str(" LIMIT ");
        value.append(select.page->skip);
        value.push_str(", ");
        if (select.page->take) value.append(*select.page->take);
        else value.push_str("18446744073709551615");
      }
      value.push_str(") FROM ");
    }
    value.append(select.from);
    value.append(where_text(select));
    value.push_str(")");
  } else {
    Select rows = select;
    rows.columns = {{ValueColumn{ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)),
                                 wrap("json_object('cells', ", row, ")"), std::nullopt, ir::SharedText("j"), true}}};
    rows.count_column.reset();
    auto rendered = render_select(ctx, rows, false, true);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    value = Statement::from_str("(SELECT json_group_array(json(c1)) FROM (");
    value.append(rendered->sql);
    value.push_str("))");
  }
  if (inner->count) {
    auto pair = Statement::from_str(maria ? "JSON_ARRAY(" : "JSON_ARRAY(json(");
    pair.append(value);
    pair.push_str(maria ? ", " : "), ");
    pair.append(*inner->count);
    pair.push_str(")");
    value = std::move(pair);
    column.descriptor.has_count = true;
  }
  column.expr = std::move(value);
  column.descriptor.cells = std::move(cells->cells);
  parent->columns.push_back({std::move(column)});
  return parent;
}

}  // namespace

SqlResult<Select> lower_expand(LowerCtx& ctx, ir::PlanId id, const ir::ExpandNode& node, const Correlation* c) {
  switch (ctx.caps().nested_read) {
    case 1: return expand_postgres(ctx, id, node, c);
    case 2:
    case 3: return expand_scalar(ctx, id, node, c);
    default: break;
  }
  return std::unexpected(SqlError::unsupported("an Expand (this dialect has no one-statement nested read)"));
}

}  // namespace vorel::sql
