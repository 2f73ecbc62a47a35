// Updates and deletes behind a locking read, and the read-back of written rows by key.
#include <algorithm>

#include <fmt/format.h>

#include <vorel/sql/finalize.hpp>
#include <vorel/sql/write.hpp>

namespace vorel::sql {
namespace {

ir::ExecError internal(std::string text) { return ir::ExecError::Internal{ir::SharedText(std::move(text))}; }

ReadColumn typed_column(const TypedSql& item, std::size_t position) {
  if (item.stored) return ReadColumn{item.stored->type, item.stored->transport_type, item.sql, std::nullopt,
                                     item.stored->name, item.stored->column};
  return ReadColumn{item.type, item.type, item.sql, std::nullopt, ir::SharedText(fmt::format("c{}", position + 1)), nullptr};
}

bool rows_equal(std::span<const ir::Value> a, std::span<const ir::Value> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// "SELECT items FROM table WHERE condition", locking the rows where the dialect can; reads at
// most `cap` rows and refuses more.
ExecResult<std::vector<Row>> locking_read(SqlConnection& connection, const SqlTable& table,
                                          std::span<const TypedSql> items, const Statement& condition,
                                          std::uint64_t cap) {
  const Dialect& dialect = connection.dialect();
  const ExecCaps caps = exec_caps(dialect);
  auto statement = Statement::from_str("SELECT ");
  std::vector<ReadColumn> columns;
  columns.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) statement.push_str(", ");
    if (caps.text_transport) {
      statement.push_str("CAST(");
      statement.append(items[i].sql);
      statement.push_str(" AS text)");
    } else {
      statement.append(items[i].sql);
    }
    columns.push_back(typed_column(items[i], i));
  }
  statement.push_str(" FROM " + qualified_table_name(dialect, table) + " WHERE ");
  statement.append(condition);
  if (caps.locks_rows) statement.push_str(dialect.row_lock_suffix());
  const ir::ExecError too_many = ir::ExecError::QueryTooExpensive{ir::SharedText(fmt::format(
      "a write that reaches more than {} rows of {}; narrow its filter or raise `limits.residual_rows`", cap,
      table.reference.text()))};
  return query_rows(connection, statement, columns, cap, &too_many);
}

ExecResult<void> check_selected_rows(const SqlTable& table, bool key_selector, std::span<const Row> rows,
                                     bool has_precondition, std::size_t precondition_index) {
  if (key_selector && rows.size() > 1)
    return std::unexpected(ir::ExecError::Conflict{
        ir::SharedText(fmt::format("a key selector matched {} rows of {}", rows.size(), table.reference.text()))});
  if (has_precondition)
    for (const auto& row : rows) {
      const bool* verdict = precondition_index < row.size() ? row[precondition_index].get_if<bool>() : nullptr;
      if (!verdict || !*verdict)
        return std::unexpected(ir::ExecError::PreconditionFailed{table.reference.table, table.reference.database});
    }
  return {};
}

struct WriteOutcome {
  std::uint64_t affected = 0;
  std::optional<std::vector<Row>> returned;
};

// The write's head, " WHERE " and the condition; with an output list and a dialect that
// returns rows from writes, they come back.
ExecResult<WriteOutcome> run_write_statement(SqlConnection& connection, const Statement& head, const Statement& condition,
                                             const std::vector<ReadColumn>* outputs) {
  Statement statement = head;
  statement.push_str(" WHERE ");
  statement.append(condition);
  if (outputs && exec_caps(connection.dialect()).returning) {
    statement.push_str(" RETURNING ");
    for (std::size_t i = 0; i < outputs->size(); ++i) {
      if (i) statement.push_str(", ");
      statement.append((*outputs)[i].select);
    }
    auto rows = query_rows(connection, statement, *outputs);
    if (!rows) return std::unexpected(rename_write_column(std::move(rows.error()), *outputs));
    return WriteOutcome{rows->size(), std::move(*rows)};
  }
  auto bound = finalize_statement(statement, connection.dialect());
  if (!bound) return std::unexpected(to_exec_error(std::move(bound.error())));
  auto affected = connection.execute(*bound);
  if (!affected) return std::unexpected(std::move(affected.error()));
  return WriteOutcome{*affected, std::nullopt};
}

std::string column_reference(const Dialect& dialect, const SqlTable& table, const SqlColumn& column) {
  return qualified_table_name(dialect, table) + "." + dialect.quote_ident(column.stored_name);
}

// "(column = value)" per written column of one row, joined with AND.
ExecResult<Statement> key_condition(const Dialect& dialect, const SqlTable& table,
                                    std::span<const SqlColumn* const> columns, const Row& row) {
  auto out = Statement::from_str("(");
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out.push_str(" AND ");
    out.push_str("(" + column_reference(dialect, table, *columns[i]) + " = ");
    auto form = write_value_form(dialect, *columns[i], Statement::from_param(row[i]), &row[i]);
    if (!form) return std::unexpected(to_exec_error(std::move(form.error())));
    out.append(*form);
    out.push_str(")");
  }
  out.push_str(")");
  return out;
}

ExecResult<std::vector<const SqlColumn*>> written_columns(const SqlTable& table) {
  std::vector<const SqlColumn*> columns;
  for (const auto& name : table.written) {
    const SqlColumn* column = table.column(name.view());
    if (!column) return std::unexpected(internal(fmt::format("no column {}", name.view())));
    if (column->type.kind == ir::IrType::Kind::structured ||
        (column->type.kind == ir::IrType::Kind::collection && column->type.struct_element))
      return std::unexpected(internal("a table column that is a row"));
    columns.push_back(column);
  }
  return columns;
}

// For each written row, the first output row whose written values equal it.
ExecResult<std::vector<Row>> match_rows(const SqlTable& table, std::span<const ReadColumn> outputs,
                                        std::span<const Row> written_rows, std::span<const Row> rows) {
  std::vector<Row> keys;
  keys.reserve(rows.size());
  for (const auto& row : rows) {
    auto key = row_written_values(table, outputs, row);
    if (!key) return std::unexpected(std::move(key.error()));
    keys.push_back(std::move(*key));
  }
  std::vector<Row> out;
  for (const auto& written : written_rows)
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows_equal(keys[i], written)) {
        out.push_back(rows[i]);
        break;
      }
  return out;
}

}  // namespace

std::optional<Row> key_row_from_constants(const SqlTable& table, std::span<const SelectorItem> selector,
                                          std::span<const LockedRow> locked, bool update,
                                          std::span<const ir::SharedText> assigned) {
  Row row;
  for (const auto& name : table.written) {
    auto it = std::find_if(selector.begin(), selector.end(), [&](const SelectorItem& s) { return s.property == name; });
    if (it == selector.end() || !it->value) return std::nullopt;
    row.push_back(*it->value);
  }
  for (const auto& record : locked) {
    if (!(record.table == table.reference) || !rows_equal(record.key, row)) continue;
    switch (record.kind) {
      case LockedRow::Kind::empty: continue;
      case LockedRow::Kind::columns: {
        if (!update) continue;
        bool covered = std::all_of(assigned.begin(), assigned.end(), [&](const ir::SharedText& a) {
          return std::find(record.columns.begin(), record.columns.end(), a.view()) != record.columns.end();
        });
        if (covered) return row;
        continue;
      }
      case LockedRow::Kind::whole: return row;
    }
  }
  return std::nullopt;
}

ExecResult<std::vector<Row>> read_back_by_key(SqlConnection& connection, const SqlTable& table,
                                              std::span<const Row> written_rows) {
  if (written_rows.empty()) return std::vector<Row>{};
  const Dialect& dialect = connection.dialect();
  auto columns = written_columns(table);
  if (!columns) return std::unexpected(std::move(columns.error()));
  auto outputs = output_columns(dialect, table, std::nullopt);
  if (!outputs) return std::unexpected(std::move(outputs.error()));
  auto head = Statement::from_str("SELECT ");
  for (std::size_t i = 0; i < outputs->size(); ++i) {
    if (i) head.push_str(", ");
    head.append((*outputs)[i].select);
  }
  head.push_str(" FROM " + qualified_table_name(dialect, table) + " WHERE ");
  // Keys per statement: as many as the parameter budget holds beside the select list.
  auto first = key_condition(dialect, table, *columns, written_rows.front());
  if (!first) return std::unexpected(std::move(first.error()));
  const std::size_t budget = dialect.caps().bind_budget;
  const std::size_t fixed = head.param_count();
  const std::size_t per_key = std::max<std::size_t>(first->param_count(), 1);
  const std::size_t batch = std::max<std::size_t>(budget > fixed ? (budget - fixed) / per_key : 1, 1);
  std::vector<Row> read;
  for (std::size_t start = 0; start < written_rows.size(); start += batch) {
    Statement statement = head;
    const std::size_t end = std::min(written_rows.size(), start + batch);
    for (std::size_t i = start; i < end; ++i) {
      if (i > start) statement.push_str(" OR ");
      auto condition = key_condition(dialect, table, *columns, written_rows[i]);
      if (!condition) return std::unexpected(std::move(condition.error()));
      statement.append(*condition);
    }
    auto rows = query_rows(connection, statement, *outputs);
    if (!rows) return std::unexpected(rename_write_column(std::move(rows.error()), *outputs));
    std::move(rows->begin(), rows->end(), std::back_inserter(read));
  }
  return match_rows(table, *outputs, written_rows, read);
}

ExecResult<void> run_delete(SqlConnection& connection, const SqlTable& table, const LoweredWrite& lowered,
                            const std::optional<Row>& known_row, const WriteLimits& limits, WrittenRows& written) {
  const Dialect& dialect = connection.dialect();
  const std::size_t n = table.written.size();
  auto head = Statement::from_string("DELETE FROM " + qualified_table_name(dialect, table));
  std::vector<Row> rows;
  if (!lowered.has_precondition && known_row) {
    auto outcome = run_write_statement(connection, head, lowered.key_predicate, nullptr);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (outcome->affected > 0) rows.push_back(*known_row);
  } else {
    auto read = locking_read(connection, table, lowered.returned, lowered.key_predicate, limits.max_affected);
    if (!read) return std::unexpected(std::move(read.error()));
    rows = std::move(*read);
    auto checked =
        check_selected_rows(table, lowered.key_selector, rows, lowered.has_precondition, lowered.precondition_index);
    if (!checked) return checked;
    if (!rows.empty()) {
      auto outcome = run_write_statement(connection, head, lowered.key_predicate, nullptr);
      if (!outcome) return std::unexpected(std::move(outcome.error()));
    }
  }
  auto& entry = written.entry(table.reference);
  for (auto& row : rows) entry.deleted.emplace_back(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(std::min(n, row.size())));
  return {};
}

ExecResult<std::vector<Row>> run_update(SqlConnection& connection, const SqlTable& table, const LoweredWrite& lowered,
                                        const std::optional<Row>& known_row, bool want_output,
                                        const WriteLimits& limits, WrittenRows& written) {
  const Dialect& dialect = connection.dialect();
  const std::size_t n = table.written.size();
  std::optional<std::vector<ReadColumn>> outputs;
  if (want_output) {
    auto built = output_columns(dialect, table, std::nullopt);
    if (!built) return std::unexpected(std::move(built.error()));
    outputs = std::move(*built);
  }
  const auto* output_list = outputs ? &*outputs : nullptr;
  const bool assigns_written = std::any_of(lowered.assigned.begin(), lowered.assigned.end(), [&](const ir::SharedText& a) {
    return std::find(table.written.begin(), table.written.end(), a) != table.written.end();
  });
  std::vector<Row> rows;  // the written columns before, then after
  std::optional<std::vector<Row>> returned;
  bool read_first = true;
  if (!lowered.has_precondition && lowered.set_list && !assigns_written && known_row) {
    auto outcome = run_write_statement(connection, *lowered.set_list, lowered.key_predicate, output_list);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    read_first = false;
    if (outcome->affected > 0) {
      Row both = *known_row;
      both.insert(both.end(), known_row->begin(), known_row->end());
      rows.push_back(std::move(both));
      returned = std::move(outcome->returned);
    } else {
      auto read = locking_read(connection, table, lowered.returned, lowered.key_predicate, limits.max_affected);
      if (!read) return std::unexpected(std::move(read.error()));
      rows = std::move(*read);
    }
  }
  if (read_first) {
    auto read = locking_read(connection, table, lowered.returned, lowered.key_predicate, limits.max_affected);
    if (!read) return std::unexpected(std::move(read.error()));
    rows = std::move(*read);
  }
  auto checked =
      check_selected_rows(table, lowered.key_selector, rows, lowered.has_precondition, lowered.precondition_index);
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (read_first && lowered.set_list && !rows.empty()) {
    auto outcome = run_write_statement(connection, *lowered.set_list, lowered.key_predicate, output_list);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    returned = std::move(outcome->returned);
  }
  auto& entry = written.entry(table.reference);
  std::vector<Row> after_rows;
  for (const auto& row : rows) {
    if (row.size() < 2 * n) return std::unexpected(internal("a locking read returned too few values"));
    Row before(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
    Row after(row.begin() + static_cast<std::ptrdiff_t>(n), row.begin() + static_cast<std::ptrdiff_t>(2 * n));
    entry.updated.push_back(after);
    if (!rows_equal(before, after)) entry.changes.emplace_back(std::move(before), after);
    after_rows.push_back(std::move(after));
  }
  if (!want_output) return std::vector<Row>{};
  if (returned) return match_rows(table, *outputs, after_rows, *returned);
  return read_back_by_key(connection, table, after_rows);
}

ExecResult<std::vector<Row>> run_upsert(SqlConnection& connection, const SqlTable& table, const SourceRows& source,
                                        std::span<const std::string> key, const WriteLimits& limits,
                                        WrittenRows& written) {
  const Dialect& dialect = connection.dialect();
  std::vector<std::size_t> positions;
  std::vector<const SqlColumn*> key_columns;
  for (const auto& name : key) {
    auto it = std::find_if(source.columns.begin(), source.columns.end(),
                           [&](const ir::SharedText& c) { return c.view() == name; });
    if (it == source.columns.end()) return std::unexpected(internal(fmt::format("upsert key {} not in the source", name)));
    positions.push_back(static_cast<std::size_t>(it - source.columns.begin()));
    const SqlColumn* column = table.column(name);
    if (!column) return std::unexpected(internal(fmt::format("no column {}", name)));
    if (column->type.kind != ir::IrType::Kind::scalar) return std::unexpected(internal("a nested key"));
    key_columns.push_back(column);
  }
  auto key_cell = [&](const std::vector<WriteCell>& row, std::size_t k) -> ExecResult<Statement> {
    if (positions[k] >= row.size()) return std::unexpected(internal(fmt::format("upsert key {} not in the source", key[k])));
    const WriteCell& cell = row[positions[k]];
    auto form = write_value_form(dialect, *key_columns[k], cell.value, cell.literal ? &*cell.literal : nullptr);
    if (!form) return std::unexpected(to_exec_error(std::move(form.error())));
    return std::move(*form);
  };
  // Duplicate keys inside the source: one derived row a source row, grouped by the key, so
  // the statement binds each key value once and the database decides equality.
  if (source.rows.size() > 1) {
    auto probe = Statement::from_str("SELECT CASE WHEN EXISTS (SELECT 1 FROM (");
    for (std::size_t r = 0; r < source.rows.size(); ++r) {
      probe.push_str(r ? " UNION ALL SELECT " : "SELECT ");
      for (std::size_t k = 0; k < key.size(); ++k) {
        if (k) probe.push_str(", ");
        auto cell = key_cell(source.rows[r], k);
        if (!cell) return std::unexpected(std::move(cell.error()));
        probe.append(*cell);
        if (r == 0) probe.push_str(fmt::format(" AS k{}", k + 1));
      }
    }
    probe.push_str(") AS v GROUP BY ");
    for (std::size_t k = 0; k < key.size(); ++k) probe.push_str(fmt::format("{}k{}", k ? ", " : "", k + 1));
    probe.push_str(" HAVING COUNT(*) > 1) THEN 1 ELSE 0 END");
    if (exec_caps(dialect).probe_from_dual) probe.push_str(" FROM " + std::string(dialect.dual_table()));
    const std::vector<ReadColumn> flag = {typed_column({{}, ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64))}, 0)};
    auto found = query_rows(connection, probe, flag);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!found->empty() && !found->front().empty() && found->front().front() == ir::Value::int64(1))
      return std::unexpected(ir::ExecError::Conflict{
          ir::SharedText(fmt::format("two upsert rows share a key of {}", table.reference.text()))});
  }
  auto wcolumns = written_columns(table);
  if (!wcolumns) return std::unexpected(std::move(wcolumns.error()));
  auto reads = table_read_columns(dialect, table, qualified_table_name(dialect, table), false);
  if (!reads) return std::unexpected(to_exec_error(std::move(reads.error())));
  std::vector<TypedSql> items;
  for (const SqlColumn* column : *wcolumns)
    for (const auto& read : *reads)
      if (read.column == column) items.push_back({read.select, read.type, &read});
  std::vector<Row> output;
  for (const auto& row : source.rows) {
    auto condition = Statement::from_str("(");
    for (std::size_t k = 0; k < key.size(); ++k) {
      if (k) condition.push_str(" AND ");
      condition.push_str("(" + column_reference(dialect, table, *key_columns[k]) + " = ");
      auto cell = key_cell(row, k);
      if (!cell) return std::unexpected(std::move(cell.error()));
      condition.append(*cell);
      condition.push_str(")");
    }
    condition.push_str(")");
    auto existing = locking_read(connection, table, items, condition, limits.max_affected);
    if (!existing) return std::unexpected(std::move(existing.error()));
    if (existing->size() > 1)
      return std::unexpected(ir::ExecError::Conflict{ir::SharedText(
          fmt::format("an upsert key matched {} rows of {}", existing->size(), table.reference.text()))});
    auto& entry = written.entry(table.reference);
    if (existing->size() == 1) {
      auto update = Statement::from_string("UPDATE " + qualified_table_name(dialect, table) + " SET ");
      Row after = existing->front();
      for (std::size_t c = 0; c < source.columns.size() && c < row.size(); ++c) {
        const SqlColumn* column = table.column(source.columns[c].view());
        if (!column) return std::unexpected(internal(fmt::format("no column {}", source.columns[c].view())));
        if (c) update.push_str(", ");
        update.push_str(dialect.quote_ident(column->stored_name) + " = ");
        const ir::Value* literal = row[c].literal ? &*row[c].literal : nullptr;
        auto form = write_value_form(dialect, *column, row[c].value, literal);
        if (!form) return std::unexpected(to_exec_error(std::move(form.error())));
        update.append(*form);
        for (std::size_t w = 0; w < wcolumns->size(); ++w)
          if ((*wcolumns)[w] == column && literal) after[w] = *literal;
      }
      auto outcome = run_write_statement(connection, update, condition, nullptr);
      if (!outcome) return std::unexpected(std::move(outcome.error()));
      entry.updated.push_back(after);
      if (!rows_equal(existing->front(), after)) entry.changes.emplace_back(existing->front(), after);
      auto back = read_back_by_key(connection, table, std::span<const Row>(&after, 1));
      if (!back) return std::unexpected(std::move(back.error()));
      for (auto& r : *back) output.push_back(std::move(r));
    } else {
      SourceRows one{source.columns, {row}};
      auto inserted = run_insert_rows(connection, table, one);
      if (!inserted) return std::unexpected(std::move(inserted.error()));
      auto& entry_after = written.entry(table.reference);
      for (auto& w : inserted->written) entry_after.inserted.push_back(std::move(w));
      for (auto& r : inserted->returned) output.push_back(std::move(r));
    }
  }
  return output;
}

}  // namespace vorel::sql
