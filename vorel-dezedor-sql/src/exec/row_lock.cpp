// Finding the table of a locked read, the key it pins and the form of its lock.
#include <vorel/sql/row_lock.hpp>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include <vorel/sql/expr.hpp>

namespace vorel::sql {
namespace {

using ColumnName = ReadSource::ColumnName;

std::string joined_path(const ir::FieldRef& field) {
  std::string out;
  for (std::size_t i = 0; i < field.path.size(); ++i) {
    if (i) out += '/';
    out += field.path[i].view();
  }
  return out;
}

// A column of the row: a field path that names no lambda variable.
const ir::FieldRef* column_path(const ir::ExprArena& exprs, ir::ExprId id) {
  const auto* field = exprs.node(id).get_if<ir::FieldExpr>();
  if (!field || field->field.var) return nullptr;
  return &field->field;
}

const ColumnName* find_output(const std::vector<ColumnName>& map, std::string_view name) {
  for (const auto& pair : map)
    if (pair.output.view() == name) return &pair;
  return nullptr;
}

bool walk(const LowerCtx& ctx, ir::PlanId id, const TableResolver& tables, ReadSource& out) {
  const auto& node = ctx.plan.node(id);
  if (const auto* scan = node.get_if<ir::ScanNode>()) {
    auto table = tables ? tables(scan->source) : nullptr;
    if (!table) return false;
    out.table = scan->source;
    for (const auto& c : table->columns) out.columns.push_back({c.name, c.name});
    return true;
  }
  if (const auto* filter = node.get_if<ir::FilterNode>()) {
    if (!walk(ctx, filter->input, tables, out)) return false;
    out.filters.push_back({filter->predicate, out.columns});
    return true;
  }
  if (const auto* project = node.get_if<ir::ProjectNode>()) {
    if (!walk(ctx, project->input, tables, out)) return false;
    std::vector<ColumnName> rebuilt;
    for (const auto& item : project->columns) {
      const auto* path = column_path(ctx.plan.exprs(), item.expr);
      if (!path) continue;
      if (const auto* pair = find_output(out.columns, joined_path(*path))) rebuilt.push_back({item.name, pair->column});
    }
    out.columns = std::move(rebuilt);
    return true;
  }
  if (const auto* join = node.get_if<ir::JoinNode>()) {
    if (!walk(ctx, join->outer, tables, out)) return false;
    switch (join->kind) {
      case ir::JoinKind::inner:
      case ir::JoinKind::left:
        for (auto& pair : out.columns)
          pair.output = ir::SharedText(fmt::format("{}/{}", join->outer_alias.view(), pair.output.view()));
        return true;
      case ir::JoinKind::semi:
      case ir::JoinKind::anti: return true;
      case ir::JoinKind::full: return false;
    }
    return false;
  }
  if (const auto* expand = node.get_if<ir::ExpandNode>()) {
    if (!walk(ctx, expand->input, tables, out)) return false;
    out.direct = false;
    return true;
  }
  if (const auto* sort = node.get_if<ir::SortNode>()) return walk(ctx, sort->input, tables, out);
  if (const auto* page = node.get_if<ir::PageNode>()) return walk(ctx, page->input, tables, out);
  return false;
}

std::optional<ir::Value> constant(const LowerCtx& ctx, ir::ExprId id) {
  const auto& node = ctx.plan.exprs().node(id);
  if (const auto* literal = node.get_if<ir::LiteralExpr>()) return literal->value;
  if (const auto* param = node.get_if<ir::ParamExpr>()) {
    auto found = ctx.facts.params.find(ir::index(param->id));
    if (found != ctx.facts.params.end()) return found->second;
  }
  return std::nullopt;
}

std::string column_reference(const Dialect& dialect, const SqlTable& table, const SqlColumn& column) {
  return qualified_table_name(dialect, table) + "." + dialect.quote_ident(column.stored_name);
}

}  // namespace

ir::ExecError locked_read_refusal(std::string_view reason) {
  return ir::ExecError::Unsupported{ir::SharedText(fmt::format("a locked read {}", reason))};
}

std::optional<ReadSource> analyse_read_source(const LowerCtx& ctx, ir::PlanId root, const TableResolver& tables) {
  ReadSource out;
  if (!walk(ctx, root, tables, out)) return std::nullopt;
  return out;
}

std::optional<LockedRow> capture_locked_keys(const LowerCtx& ctx, ir::PlanId root, const LockRequest& request,
                                             const TableResolver& tables) {
  if (request.mode == LockRequest::Mode::none) return std::nullopt;
  auto source = analyse_read_source(ctx, root, tables);
  if (!source) return std::nullopt;
  auto table = tables(source->table);
  if (!table) return std::nullopt;
  std::vector<std::optional<ir::Value>> slots(table->key.size());
  std::vector<std::pair<ir::ExprId, const std::vector<ColumnName>*>> work;
  for (const auto& filter : source->filters) work.emplace_back(filter.predicate, &filter.columns);
  const auto& exprs = ctx.plan.exprs();
  while (!work.empty()) {
    auto [id, map] = work.back();
    work.pop_back();
    const auto& node = exprs.node(id);
    if (const auto* all = node.get_if<ir::AndExpr>()) {
      for (auto item : all->items) work.emplace_back(item, map);
      continue;
    }
    const auto* compare = node.get_if<ir::CompareExpr>();
    if (!compare || (compare->op != ir::CompareOp::eq && compare->op != ir::CompareOp::not_distinct)) return std::nullopt;
    if (compare->collation && compare->collation->name.kind != ir::CollationName::Kind::codepoint) return std::nullopt;
    ir::ExprId field_side = compare->lhs, value_side = compare->rhs;
    const ir::FieldRef* path = column_path(exprs, field_side);
    if (!path) {
      std::swap(field_side, value_side);
      path = column_path(exprs, field_side);
    }
    if (!path) return std::nullopt;
    const auto* pair = find_output(*map, joined_path(*path));
    if (!pair) return std::nullopt;
    auto key = std::find(table->key.begin(), table->key.end(), pair->column.view());
    if (key == table->key.end()) return std::nullopt;
    auto value = constant(ctx, value_side);
    if (!value || value->is_null()) return std::nullopt;
    auto& slot = slots[static_cast<std::size_t>(key - table->key.begin())];
    if (slot && !(*slot == *value)) return std::nullopt;
    slot = std::move(*value);
  }
  LockedRow row;
  row.kind = request.mode == LockRequest::Mode::for_write ? LockedRow::Kind::columns : LockedRow::Kind::whole;
  for (const auto& w : request.written) row.columns.emplace_back(w.view());
  for (auto& slot : slots) {
    if (!slot) return std::nullopt;
    row.key.push_back(std::move(*slot));
  }
  row.table = table->reference;
  return row;
}

ExecResult<LockPlan> plan_row_lock(LowerCtx& ctx, ir::PlanId root, const LockRequest& request,
                                   const TableResolver& tables, const SqlBackendCore* core) {
  const Dialect& dialect = ctx.dialect();
  const ExecCaps caps = exec_caps(dialect);
  if (!caps.locks_rows || request.mode == LockRequest::Mode::none) return NoLock{};
  auto source = analyse_read_source(ctx, root, tables);
  if (!source) return std::unexpected(locked_read_refusal("reads the rows of one table, selected by filters over its columns"));
  if (source->filters.empty()) return std::unexpected(locked_read_refusal("selects its rows with a filter"));
  auto table = tables(source->table);
  if (!table)
    return std::unexpected(ir::ExecError::Internal{ir::SharedText(
        fmt::format("no table for {}@{}", source->table.set.view(), source->table.database.view()))});

  std::vector<Statement> predicates;
  for (const auto& filter : source->filters) {
    std::vector<SelectColumn> bound;
    for (const auto& pair : filter.columns) {
      const SqlColumn* column = table->column(pair.column.view());
      if (!column || column->storage.kind != ColumnStorage::Kind::native) continue;
      bound.push_back(SelectColumn{ValueColumn{column->type, Statement::from_string(column_reference(dialect, *table, *column)),
                                               column->collation, pair.output}});
    }
    auto types = type_in_scope(ctx, bound, filter.predicate);
    if (!types) continue;
    Scope scope{bound, *types};
    auto rendered = render_condition(ctx, scope, filter.predicate);
    if (!rendered) continue;  // a predicate the table cannot express: the lock covers more rows, never fewer
    predicates.push_back(Statement::parenthesize(rendered->pieces()));
  }
  if (predicates.empty()) return std::unexpected(locked_read_refusal("selects its rows by the columns of its table"));

  bool weak = false;
  if (request.mode == LockRequest::Mode::for_write && core) {
    std::vector<std::string> stored;
    for (const auto& name : request.written) {
      const SqlColumn* column = table->column(name.view());
      if (!column) continue;
      if (column->storage.kind == ColumnStorage::Kind::no_column || column->storage.kind == ColumnStorage::Kind::computed)
        break;
      stored.push_back(column->stored_name);
    }
    if (auto keys = core->key_columns(table->schema + "." + table->name))
      weak = std::none_of(stored.begin(), stored.end(),
                          [&](const std::string& s) { return std::find(keys->begin(), keys->end(), s) != keys->end(); });
  }
  const bool postgres = &dialect == &postgres_dialect();
  std::string suffix = weak && postgres ? " FOR NO KEY UPDATE" : std::string(dialect.row_lock_suffix());
  if (source->direct && caps.lock_suffix_on_read) return LockSuffix{std::move(suffix)};

  LockStatement lock;
  lock.statement = Statement::from_str("SELECT ");
  for (std::size_t i = 0; i < table->key.size(); ++i) {
    const SqlColumn* column = table->column(table->key[i]);
    if (!column) return std::unexpected(ir::ExecError::Internal{ir::SharedText(fmt::format("no column {}", table->key[i]))});
    if (i) lock.statement.push_str(", ");
    auto reference = column_reference(dialect, *table, *column);
    lock.statement.push_str(caps.text_transport ? fmt::format("CAST({} AS text)", reference) : reference);
    lock.types.push_back(column->type);
  }
  lock.statement.push_str(" FROM " + qualified_table_name(dialect, *table) + " WHERE ");
  for (std::size_t i = 0; i < predicates.size(); ++i) {
    if (i) lock.statement.push_str(" AND ");
    lock.statement.append(predicates[i]);
  }
  lock.statement.push_str(suffix);
  return lock;
}

}  // namespace vorel::sql
