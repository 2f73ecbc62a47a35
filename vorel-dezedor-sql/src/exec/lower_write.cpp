// Lowering Update and Delete nodes, the sources of inserts and upserts, and running write nodes.
#include <vorel/sql/lower_write.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/sql/expr.hpp>

#include "expr/collate.hpp"

namespace vorel::sql {
namespace {

ir::ExecError internal(std::string text) { return ir::ExecError::Internal{ir::SharedText(std::move(text))}; }
ir::ExecError unsupported(std::string text) { return ir::ExecError::Unsupported{ir::SharedText(std::move(text))}; }

template <class T>
ExecResult<T> lifted(SqlResult<T> result) {
  if (!result) return std::unexpected(to_exec_error(std::move(result.error())));
  return std::move(*result);
}

std::string_view plan_kind_name(ir::PlanKind kind) {
  static constexpr std::string_view names[] = {
      "Scan",  "Native",   "Values", "Input",  "Filter", "Project", "Join",   "Expand",
      "Aggregate", "Window", "Union", "Search", "Sort", "Page", "Count", "Traverse",
      "Insert", "Update", "Delete", "Upsert", "Invoke", "Check", "Batch"};
  auto i = std::size_t(kind);
  return i < std::size(names) ? names[i] : "node";
}

// The table's columns as the expressions of a write see them: a boolean kept as texts through
// its CASE form, every other column by its read form, all qualified by the table's name.
struct WriteScope {
  std::string qualified;
  std::vector<ReadColumn> reads;
  std::vector<SelectColumn> columns;
};

ExecResult<WriteScope> write_scope(const Dialect& dialect, const SqlTable& table) {
  WriteScope scope{qualified_table_name(dialect, table), {}, {}};
  auto reads = lifted(table_read_columns(dialect, table, scope.qualified, false));
  if (!reads) return std::unexpected(std::move(reads.error()));
  scope.reads = std::move(*reads);
  for (const auto& read : scope.reads) {
    Statement expr = read.select;
    if (read.column && read.column->storage.kind == ColumnStorage::Kind::bool_as_texts) {
      auto operand = lifted(column_operand(dialect, table, *read.column, scope.qualified));
      if (!operand) return std::unexpected(std::move(operand.error()));
      expr = std::move(*operand);
    }
    scope.columns.push_back(SelectColumn{ValueColumn{read.type, std::move(expr), read.collation, read.name}});
  }
  return scope;
}

const ValueColumn* scope_column(const WriteScope& scope, std::string_view name) {
  for (const auto& c : scope.columns)
    if (c.name().view() == name) return std::get_if<ValueColumn>(&c.column);
  return nullptr;
}

ExecResult<Statement> render_over(LowerCtx& ctx, const std::vector<SelectColumn>& columns, ir::ExprId id, bool condition) {
  auto types = lifted(type_in_scope(ctx, columns, id));
  if (!types) return std::unexpected(std::move(types.error()));
  Scope scope{columns, *types};
  return lifted(condition ? render_condition(ctx, scope, id) : render_value(ctx, scope, id));
}

// The constant an expression stands for: a literal, or a parameter bound to a value. A
// parameter that the lowering writes as an expression of its own has none.
ExecResult<std::optional<ir::Value>> constant_of(const LowerCtx& ctx, ir::ExprId id) {
  const auto& node = ctx.plan.exprs().node(id);
  if (const auto* literal = node.get_if<ir::LiteralExpr>()) return std::optional<ir::Value>(literal->value);
  if (const auto* param = node.get_if<ir::ParamExpr>()) {
    if (ctx.param_replacements.contains(ir::index(param->id))) return std::optional<ir::Value>{};
    auto found = ctx.facts.params.find(ir::index(param->id));
    if (found == ctx.facts.params.end())
      return std::unexpected(ir::ExecError::Evaluation{
          ir::SharedText(fmt::format("{} has no value bound", ir::id_text(param->id)))});
    return std::optional<ir::Value>(found->second);
  }
  return std::optional<ir::Value>{};
}

ExecResult<Statement> key_predicate(LowerCtx& ctx, const SqlTable& table, const WriteScope& scope,
                                    const ir::WriteSelector& selector) {
  if (const auto* where = std::get_if<ir::WhereSelector>(&selector))
    return render_over(ctx, scope.columns, where->condition, true);
  const auto& keys = std::get<ir::ByKeySelector>(selector).keys;
  auto out = Statement::from_str("(");
  static const std::vector<SelectColumn> no_columns;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto& key = keys[i];
    const ValueColumn* column = scope_column(scope, key.name.view());
    if (!column) {
      bool row = std::any_of(scope.columns.begin(), scope.columns.end(),
                             [&](const SelectColumn& c) { return c.name() == key.name; });
      return std::unexpected(internal(row ? "a key that is a nested row" : fmt::format("no column {}", key.name.view())));
    }
    auto value = render_over(ctx, no_columns, key.expr, false);
    if (!value) return std::unexpected(std::move(value.error()));
    Statement left = column->expr, right = std::move(*value);
    std::optional<ir::Collation> collation = key.collation;
    if (!collation && column->type.kind == ir::IrType::Kind::scalar &&
        column->type.scalar.kind == ir::ScalarKind::string)
      collation = ir::Collation{};  // the code-point order, case sensitive: the binary collation
    if (collation) {
      auto pair = lifted(detail::collate_pair(ctx, *collation, {left, column->collation_name}, {right, std::nullopt}));
      if (!pair) return std::unexpected(std::move(pair.error()));
      left = std::move(pair->first);
      right = std::move(pair->second);
    }
    if (i) out.push_str(" AND ");
    out.push_str("(");
    out.append(left);
    out.push_str(" = ");
    out.append(right);
    out.push_str(")");
  }
  out.push_str(")");
  (void)table;
  return out;
}

ExecResult<std::vector<TypedSql>> written_now(const SqlTable& table, const WriteScope& scope) {
  std::vector<TypedSql> out;
  // Read as the expressions of the write see them: a boolean kept as texts through its CASE
  // form, so the value decodes as the property's type.
  for (const auto& name : table.written) {
    const ValueColumn* column = scope_column(scope, name.view());
    if (!column) return std::unexpected(internal(fmt::format("no column {}", name.view())));
    out.push_back({column->expr, column->type});
  }
  return out;
}

ExecResult<void> add_precondition(LowerCtx& ctx, const WriteScope& scope, const std::optional<ir::Precondition>& pre,
                                  LoweredWrite& lowered) {
  if (!pre) return {};
  const auto* predicate = std::get_if<ir::IfPrecondition>(&*pre);
  if (!predicate) return std::unexpected(unsupported("ETag preconditions"));
  auto rendered = render_over(ctx, scope.columns, predicate->expr, true);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  Statement verdict = Statement::from_str("(");
  verdict.append(ctx.dialect().is_bool(*rendered, true));
  verdict.push_str(")");
  lowered.has_precondition = true;
  lowered.precondition_index = lowered.returned.size();
  lowered.returned.push_back({std::move(verdict), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::boolean))});
  return {};
}

}  // namespace

std::vector<SelectorItem> selector_constants(const LowerCtx& ctx, const ir::WriteSelector& selector) {
  std::vector<SelectorItem> out;
  const auto* keys = std::get_if<ir::ByKeySelector>(&selector);
  if (!keys) return out;
  for (const auto& key : keys->keys) {
    auto value = constant_of(ctx, key.expr);
    out.push_back({key.name, value ? *value : std::nullopt});
  }
  return out;
}

ExecResult<LoweredWrite> lower_delete_target(LowerCtx& ctx, const SqlTable& table, const ir::WriteSelector& selector,
                                             const std::optional<ir::Precondition>& precondition) {
  auto scope = write_scope(ctx.dialect(), table);
  if (!scope) return std::unexpected(std::move(scope.error()));
  LoweredWrite lowered;
  lowered.key_selector = std::holds_alternative<ir::ByKeySelector>(selector);
  auto predicate = key_predicate(ctx, table, *scope, selector);
  if (!predicate) return std::unexpected(std::move(predicate.error()));
  lowered.key_predicate = std::move(*predicate);
  auto now = written_now(table, *scope);
  if (!now) return std::unexpected(std::move(now.error()));
  lowered.returned = std::move(*now);
  if (auto added = add_precondition(ctx, *scope, precondition, lowered); !added)
    return std::unexpected(std::move(added.error()));
  return lowered;
}

ExecResult<LoweredWrite> lower_write(LowerCtx& ctx, const SqlTable& table, const ir::UpdateNode& node,
                                     const SqlBackendCore* core) {
  const Dialect& dialect = ctx.dialect();
  auto scope = write_scope(dialect, table);
  if (!scope) return std::unexpected(std::move(scope.error()));
  LoweredWrite lowered;
  lowered.key_selector = std::holds_alternative<ir::ByKeySelector>(node.selector);
  auto predicate = key_predicate(ctx, table, *scope, node.selector);
  if (!predicate) return std::unexpected(std::move(predicate.error()));
  lowered.key_predicate = std::move(*predicate);

  struct Assignment {
    const SqlColumn* column;
    Statement value;
    std::optional<ir::Value> literal;
  };
  std::vector<Assignment> assignments;
  for (const auto& set : node.set) {
    const SqlColumn* column = table.column(set.name.view());
    if (!column) return std::unexpected(internal(fmt::format("no column {}", set.name.view())));
    auto value = render_over(ctx, scope->columns, set.expr, false);
    if (!value) return std::unexpected(std::move(value.error()));
    auto literal = constant_of(ctx, set.expr);
    if (!literal) return std::unexpected(std::move(literal.error()));
    assignments.push_back({column, std::move(*value), std::move(*literal)});
    lowered.assigned.push_back(set.name);
  }

  auto now = written_now(table, *scope);
  if (!now) return std::unexpected(std::move(now.error()));
  lowered.returned = *now;
  for (std::size_t i = 0; i < table.written.size(); ++i) {
    auto it = std::find_if(assignments.begin(), assignments.end(),
                           [&](const Assignment& a) { return a.column->name == table.written[i]; });
    lowered.returned.push_back(it == assignments.end() ? (*now)[i] : TypedSql{it->value, (*now)[i].type});
  }
  if (auto added = add_precondition(ctx, *scope, node.precondition, lowered); !added)
    return std::unexpected(std::move(added.error()));

  std::vector<std::string> written_names;
  if (!assignments.empty() || !node.increments.empty()) {
    auto set = Statement::from_string("UPDATE " + scope->qualified + " SET ");
    bool first = true;
    for (const auto& a : assignments) {
      if (!first) set.push_str(", ");
      first = false;
      set.push_str(dialect.quote_ident(a.column->stored_name) + " = ");
      auto form = lifted(write_value_form(dialect, *a.column, a.value, a.literal ? &*a.literal : nullptr));
      if (!form) return std::unexpected(std::move(form.error()));
      set.append(*form);
      written_names.push_back(a.column->stored_name);
    }
    for (const auto& inc : node.increments) {
      const SqlColumn* column = table.column(inc.field.view());
      if (!column) return std::unexpected(internal(fmt::format("no column {}", inc.field.view())));
      if (column->storage.kind != ColumnStorage::Kind::native || column->type.kind != ir::IrType::Kind::scalar ||
          column->type.scalar.kind != ir::ScalarKind::int64)
        return std::unexpected(
            unsupported(fmt::format("incrementing {}, which is not a natively stored int64", inc.field.view())));
      if (!first) set.push_str(", ");
      first = false;
      auto quoted = dialect.quote_ident(column->stored_name);
      set.push_str(fmt::format("{} = {} + ", quoted, quoted));
      set.push_piece(ir::Value::int64(inc.by));
      written_names.push_back(column->stored_name);
      lowered.assigned.push_back(inc.field);
    }
    lowered.set_list = std::move(set);
    if (core) {
      if (auto keys = core->key_columns(table.schema + "." + table.name)) {
        lowered.weak_lock = std::none_of(written_names.begin(), written_names.end(), [&](const std::string& n) {
          return std::find(keys->begin(), keys->end(), n) != keys->end();
        });
      }
    }
  }
  return lowered;
}

ExecResult<SourceRows> lower_write_source(LowerCtx& ctx, const SqlTable& table, ir::PlanId source) {
  const auto& node = ctx.plan.node(source);
  SourceRows out;
  auto column_type = [&](std::size_t m) -> std::optional<ir::IrType> {
    if (m >= out.columns.size()) return std::nullopt;
    if (const SqlColumn* c = table.column(out.columns[m].view())) return c->type;
    return std::nullopt;
  };
  auto literal_cell = [&](ir::Value value, std::size_t m) -> ExecResult<WriteCell> {
    auto type = column_type(m);
    if (type && type->kind == ir::IrType::Kind::scalar && !value.is_null())
      if (auto coerced = value.coerce_scalar(type->scalar)) value = std::move(*coerced);
    auto rendered = lifted(render_literal(ctx, value, type));
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    return WriteCell{std::move(*rendered), std::move(value)};
  };
  if (const auto* values = node.get_if<ir::ValuesNode>()) {
    for (const auto& c : values->columns) out.columns.push_back(c.name);
    static const std::vector<SelectColumn> no_columns;
    for (const auto& row : values->rows) {
      std::vector<WriteCell> cells;
      for (std::size_t m = 0; m < std::min(out.columns.size(), row.size()); ++m) {
        const auto& expr = ctx.plan.exprs().node(row[m]);
        const auto* param = expr.get_if<ir::ParamExpr>();
        if (param) {
          if (auto found = ctx.param_replacements.find(ir::index(param->id)); found != ctx.param_replacements.end()) {
            cells.push_back({found->second, std::nullopt});
            continue;
          }
        }
        if (expr.get_if<ir::LiteralExpr>() || param) {
          auto constant = constant_of(ctx, row[m]);
          if (!constant) return std::unexpected(std::move(constant.error()));
          auto cell = literal_cell(std::move(**constant), m);
          if (!cell) return std::unexpected(std::move(cell.error()));
          cells.push_back(std::move(*cell));
          continue;
        }
        auto rendered = render_over(ctx, no_columns, row[m], false);
        if (!rendered) return std::unexpected(std::move(rendered.error()));
        cells.push_back({std::move(*rendered), std::nullopt});
      }
      out.rows.push_back(std::move(cells));
    }
    return out;
  }
  if (const auto* input = node.get_if<ir::InputNode>()) {
    for (const auto& c : input->columns) out.columns.push_back(c.name);
    auto found = ctx.inputs.find(input->slot);
    if (found == ctx.inputs.end()) return std::unexpected(internal(fmt::format("no rows for input#{}", input->slot)));
    for (const auto& row : found->second) {
      std::vector<WriteCell> cells;
      for (std::size_t m = 0; m < std::min(out.columns.size(), row.size()); ++m) {
        auto cell = literal_cell(row[m], m);
        if (!cell) return std::unexpected(std::move(cell.error()));
        cells.push_back(std::move(*cell));
      }
      out.rows.push_back(std::move(cells));
    }
    return out;
  }
  return std::unexpected(unsupported(fmt::format("a write whose source is a {} (insert from a query is not declared)",
                                                 plan_kind_name(node.kind()))));
}

ExecResult<WriteResult> run_write_node(LowerCtx& ctx, SqlConnection& connection, ir::PlanId root,
                                       std::span<const LockedRow> locked, const TableResolver& tables,
                                       const WriteLimits& limits, const SqlBackendCore* core) {
  const auto& node = ctx.plan.node(root);
  auto resolve = [&](const ir::SourceRef& ref) -> ExecResult<std::shared_ptr<const SqlTable>> {
    auto table = tables ? tables(ref) : nullptr;
    if (!table) return std::unexpected(internal(fmt::format("no table for {}@{}", ref.set.view(), ref.database.view())));
    return table;
  };
  WriteResult result;
  if (const auto* insert = node.get_if<ir::InsertNode>()) {
    if (!insert->nested.empty()) return std::unexpected(unsupported("a nested insert on this database"));
    auto table = resolve(insert->target);
    if (!table) return std::unexpected(std::move(table.error()));
    auto source = lower_write_source(ctx, **table, insert->source);
    if (!source) return std::unexpected(std::move(source.error()));
    if (auto fits = check_insert_size(source->rows.size(), limits.max_insert_rows); !fits)
      return std::unexpected(std::move(fits.error()));
    auto inserted = run_insert_rows(connection, **table, *source);
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    auto& entry = result.written.entry((*table)->reference);
    entry.inserted = std::move(inserted->written);
    if (insert->returning != ir::Returning::nothing) result.rows = std::move(inserted->returned);
    return result;
  }
  if (const auto* update = node.get_if<ir::UpdateNode>()) {
    auto table = resolve(update->target);
    if (!table) return std::unexpected(std::move(table.error()));
    auto lowered = lower_write(ctx, **table, *update, core);
    if (!lowered) return std::unexpected(std::move(lowered.error()));
    auto constants = selector_constants(ctx, update->selector);
    std::optional<Row> known;
    if (std::holds_alternative<ir::ByKeySelector>(update->selector))
      known = key_row_from_constants(**table, constants, locked, true, lowered->assigned);
    auto rows = run_update(connection, **table, *lowered, known, update->returning != ir::Returning::nothing, limits,
                           result.written);
    if (!rows) return std::unexpected(std::move(rows.error()));
    result.rows = std::move(*rows);
    return result;
  }
  if (const auto* del = node.get_if<ir::DeleteNode>()) {
    auto table = resolve(del->target);
    if (!table) return std::unexpected(std::move(table.error()));
    auto lowered = lower_delete_target(ctx, **table, del->selector, del->precondition);
    if (!lowered) return std::unexpected(std::move(lowered.error()));
    std::optional<Row> known;
    if (std::holds_alternative<ir::ByKeySelector>(del->selector))
      known = key_row_from_constants(**table, selector_constants(ctx, del->selector), locked, false, {});
    if (auto done = run_delete(connection, **table, *lowered, known, limits, result.written); !done)
      return std::unexpected(std::move(done.error()));
    return result;
  }
  if (const auto* upsert = node.get_if<ir::UpsertNode>()) {
    auto table = resolve(upsert->target);
    if (!table) return std::unexpected(std::move(table.error()));
    auto source = lower_write_source(ctx, **table, upsert->source);
    if (!source) return std::unexpected(std::move(source.error()));
    if (auto fits = check_insert_size(source->rows.size(), limits.max_insert_rows); !fits)
      return std::unexpected(std::move(fits.error()));
    std::vector<std::string> key;
    for (const auto& k : upsert->key) key.emplace_back(k.name.view());
    auto rows = run_upsert(connection, **table, *source, key, limits, result.written);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (upsert->returning != ir::Returning::nothing) result.rows = std::move(*rows);
    return result;
  }
  return std::unexpected(unsupported(fmt::format("a {} fragment", plan_kind_name(node.kind()))));
}

}  // namespace vorel::sql
