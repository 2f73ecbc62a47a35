// The dispatcher over plan-node kinds: scans, filters, projections, sorts, pages and counts.
#include <fmt/format.h>

#include <vorel/sql/expr.hpp>
#include <vorel/sql/lower.hpp>

#include "expr/collate.hpp"
#include "lower/lower_parts.hpp"

namespace vorel::sql {
namespace {

std::string_view kind_name(ir::PlanKind kind) {
  static constexpr std::string_view names[] = {"Scan",   "Native", "Values", "Input",  "Filter", "Project", "Join",  "Expand",
                                               "Aggregate", "Window", "Union", "Search", "Sort",  "Page",    "Count", "Traverse",
                                               "Insert", "Update", "Delete", "Upsert", "Invoke", "Check",   "Batch"};
  return names[std::size_t(kind)];
}

SqlResult<void> require_row_type(const LowerCtx& ctx, ir::PlanId id) {
  if (!ctx.row_types.contains(id)) {
    return std::unexpected(SqlError::internal(fmt::format("no row type for {}", ir::id_text(id))));
  }
  return {};
}

SqlResult<Statement> computed_column(const Dialect& d, const std::string& alias, std::string_view expression) {
  std::string out = "(";
  std::size_t i = 0;
  while (i < expression.size()) {
    const auto open = expression.find('{', i);
    if (open == std::string_view::npos) {
      out.append(expression.substr(i));
      break;
    }
    out.append(expression.substr(i, open - i));
    const auto close = expression.find('}', open + 1);
    if (close == std::string_view::npos) {
      return std::unexpected(SqlError::internal(fmt::format("an unclosed `{{` in `{}`", expression)));
    }
    const auto name = expression.substr(open + 1, close - open - 1);
    out += name == "row" ? alias : alias + "." + d.quote_ident(name);
    i = close + 1;
  }
  out += ")";
  return Statement::from_string(d.cast_to_text(out));
}

SqlResult<Select> lower_scan(LowerCtx& ctx, ir::PlanId id, const ir::ScanNode& scan, const Correlation* c) {
  auto table = ctx.tables.table(scan.source, ctx.facts);
  if (!table) {
    return std::unexpected(SqlError::internal(fmt::format("no table for {}", scan.source.set.view())));
  }
  const auto alias = fresh_alias(ctx, table->name);
  const auto& d = ctx.dialect();
  Select select;
  if (auto bound = ctx.scan_bindings.find(ir::index(id)); bound != ctx.scan_bindings.end()) {
    select.from = Statement::from_string(bound->second + d.alias_clause(alias));
  } else {
    std::string from;
    if (!table->schema.empty()) from = d.quote_ident(table->schema) + ".";
    from += d.quote_ident(table->name) + d.alias_clause(alias);
    select.from = Statement::from_string(std::move(from));
  }
  for (const auto& column : table->columns) {
    Statement value = Statement::from_string(alias + "." + d.quote_ident(column.name));
    if (column.extra) {
      // A column the database computes from the row: "{row}" is the row, "{name}" a column.
      auto computed = computed_column(d, alias, *column.extra);
      if (!computed) return std::unexpected(std::move(computed.error()));
      value = std::move(*computed);
    }
    select.columns.push_back(
        {ValueColumn{column.type, std::move(value), column.collation_name, ir::SharedText(column.name), column.nullable}});
  }
  if (c) {
    auto added = add_correlation(ctx, select, *c);
    if (!added) return std::unexpected(std::move(added.error()));
  }
  return select;
}

bool windowed_without_wrap(const Select& s) { return s.windowed && !s.page && !s.group_by && !s.count_column; }

SqlResult<Select> lower_filter(LowerCtx& ctx, ir::PlanId id, const ir::FilterNode& node, const Correlation* c) {
  auto select = lower_node(ctx, node.input, c);
  if (!select) return select;
  const bool subquery = has_subquery(ctx.plan.exprs(), node.predicate);
  const bool to_qualify = ctx.caps().window_in_place && windowed_without_wrap(*select) && !subquery;
  if (select->page || select->group_by || (select->windowed && !to_qualify)) {
    select = wrap_as_derived(ctx, std::move(*select));
    if (!select) return select;
  }
  if (auto ok = require_row_type(ctx, id); !ok) return std::unexpected(std::move(ok.error()));
  auto types = type_in_scope(ctx, select->columns, node.predicate);
  if (!types) return std::unexpected(std::move(types.error()));
  auto condition = render_predicate(ctx, Scope{select->columns, *types}, node.predicate, false);
  if (!condition) return std::unexpected(std::move(condition.error()));
  auto wrapped = Statement::parenthesize(condition->pieces());
  (to_qualify ? select->qualify : select->where).push_back(std::move(wrapped));
  return select;
}

SqlResult<Select> lower_project(LowerCtx& ctx, ir::PlanId id, const ir::ProjectNode& node, const Correlation* c) {
  auto select = lower_node(ctx, node.input, c);
  if (!select) return select;
  bool subquery = false;
  for (const auto& item : node.columns) subquery = subquery || has_subquery(ctx.plan.exprs(), item.expr);
  if (select->group_by || (select->windowed && subquery)) {
    select = wrap_as_derived(ctx, std::move(*select));
    if (!select) return select;
  }
  if (auto ok = require_row_type(ctx, id); !ok) return std::unexpected(std::move(ok.error()));
  const auto& row = ctx.row_types.find(id)->second;
  std::vector<SelectColumn> columns;
  for (std::size_t i = 0; i < node.columns.size(); ++i) {
    const auto& item = node.columns[i];
    if (const auto* field = ctx.plan.exprs().node(item.expr).get_if<ir::FieldExpr>()) {
      auto column = resolve_field_path(select->columns, field->field);
      if (!column) return std::unexpected(std::move(column.error()));
      SelectColumn copy = **column;
      std::visit([&](auto& c) { c.name = item.name; }, copy.column);
      columns.push_back(std::move(copy));
      continue;
    }
    auto types = type_in_scope(ctx, select->columns, item.expr);
    if (!types) return std::unexpected(std::move(types.error()));
    auto rendered = render_condition(ctx, Scope{select->columns, *types}, item.expr);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    ir::IrType type = types->types.get(item.expr).value_or(ir::IrType::null());
    bool nullable = types->nullable.get(item.expr);
    if (row && i < row->size()) {
      if (const auto* declared = std::get_if<ir::IrType>(&(*row)[i].type)) type = *declared;
      nullable = (*row)[i].nullable;
    }
    columns.push_back({ValueColumn{std::move(type), std::move(*rendered), std::nullopt, item.name, nullable}});
  }
  select->columns = std::move(columns);
  return select;
}

SqlResult<Select> lower_sort(LowerCtx& ctx, ir::PlanId id, const ir::SortNode& node, const Correlation* c) {
  auto select = lower_node(ctx, node.input, c);
  if (!select) return select;
  bool subquery = false;
  for (const auto& key : node.keys) subquery = subquery || has_subquery(ctx.plan.exprs(), key.expr);
  if (select->page || ((select->group_by || select->windowed) && subquery)) {
    select = wrap_as_derived(ctx, std::move(*select));
    if (!select) return select;
  }
  if (auto ok = require_row_type(ctx, id); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<OrderKey> keys;
  for (const auto& item : node.keys) {
    auto key = lower_sort_key(ctx, select->columns, item);
    if (!key) return std::unexpected(std::move(key.error()));
    keys.push_back(std::move(*key));
  }
  select->order = std::move(keys);
  return select;
}

SqlResult<Select> lower_count(LowerCtx& ctx, ir::PlanId id, const ir::CountNode& node, const Correlation* c) {
  auto select = lower_node(ctx, node.input, c);
  if (!select || node.mode == ir::CountMode::none) return select;
  if (ctx.count_request == id) {
    if (select->page) {
      select = wrap_as_derived(ctx, std::move(*select));
      if (!select) return select;
    }
    auto count = count_statement(ctx, *select);
    if (!count) return std::unexpected(std::move(count.error()));
    ctx.count_slot = Statement::parenthesize(count->pieces());
    return select;
  }
  if (ctx.read_count_node != id) return select;
  if (select->page) {
    select = wrap_as_derived(ctx, std::move(*select));
    if (!select) return select;
  }
  if (ctx.expand_depth == 0) {
    auto count = count_statement(ctx, *select);
    if (!count) return std::unexpected(std::move(count.error()));
    ctx.read_count_slot = std::move(*count);
    if (ctx.separate_count) return select;
  }
  select->count_column = Statement::from_string(std::string(ctx.dialect().count_function()) + "(*) OVER ()");
  select->windowed = true;
  return select;
}

}  // namespace

SqlResult<void> add_correlation(LowerCtx& ctx, Select& select, const Correlation& correlation) {
  for (const auto& pair : correlation.pairs) {
    auto inner = value_column(select.columns, pair.inner.view());
    if (!inner) return std::unexpected(std::move(inner.error()));
    Statement left = inner->expr;
    Statement right = pair.outer;
    auto collation = pair.collation;
    if (!collation && inner->type.kind == ir::IrType::Kind::scalar && inner->type.scalar.kind == ir::ScalarKind::string) {
      collation = ir::Collation{};
    }
    if (collation) {
      auto collated = detail::collate_pair(ctx, *collation, {std::move(left), inner->collation_name},
                                           {std::move(right), std::nullopt});
      if (!collated) return std::unexpected(std::move(collated.error()));
      left = std::move(collated->first);
      right = std::move(collated->second);
    }
    auto eq = Statement::from_str("(");
    eq.append(left);
    eq.push_str(" = ");
    eq.append(right);
    eq.push_str(")");
    select.where.push_back(std::move(eq));
  }
  select.correlated_in_where = true;
  return {};
}

SqlResult<Select> lower_node(LowerCtx& ctx, ir::PlanId id, const Correlation* c) {
  const auto& node = ctx.plan.node(id);
  const auto kind = node.kind();
  switch (kind) {
    case ir::PlanKind::scan: return lower_scan(ctx, id, *node.get_if<ir::ScanNode>(), c);
    case ir::PlanKind::filter: return lower_filter(ctx, id, *node.get_if<ir::FilterNode>(), c);
    case ir::PlanKind::project: return lower_project(ctx, id, *node.get_if<ir::ProjectNode>(), c);
    case ir::PlanKind::sort: return lower_sort(ctx, id, *node.get_if<ir::SortNode>(), c);
    case ir::PlanKind::page: return lower_page(ctx, id, *node.get_if<ir::PageNode>(), c);
    case ir::PlanKind::count: return lower_count(ctx, id, *node.get_if<ir::CountNode>(), c);
    case ir::PlanKind::union_:
      if (c) return std::unexpected(SqlError::unsupported("a correlation path through a union"));
      return lower_union(ctx, node.get_if<ir::UnionNode>()->inputs);
    case ir::PlanKind::values:
      if (c) return std::unexpected(SqlError::unsupported("a correlation leaf that is a Values list"));
      return lower_values_node(ctx, *node.get_if<ir::ValuesNode>());
    case ir::PlanKind::input: return lower_input_node(ctx, id, *node.get_if<ir::InputNode>(), c);
    case ir::PlanKind::join: return lower_join(ctx, *node.get_if<ir::JoinNode>(), c);
    case ir::PlanKind::aggregate: return lower_aggregate(ctx, id, *node.get_if<ir::AggregateNode>(), c);
    case ir::PlanKind::window: return lower_window(ctx, id, *node.get_if<ir::WindowNode>(), c);
    case ir::PlanKind::expand: return lower_expand(ctx, id, *node.get_if<ir::ExpandNode>(), c);
    case ir::PlanKind::traverse:
      if (c) return std::unexpected(SqlError::unsupported("a correlation path through a Traverse"));
      return lower_traverse(ctx, id, *node.get_if<ir::TraverseNode>());
    default: break;
  }
  return std::unexpected(SqlError::unsupported(fmt::format("a {} node in a SQL read", kind_name(kind))));
}

}  // namespace vorel::sql
