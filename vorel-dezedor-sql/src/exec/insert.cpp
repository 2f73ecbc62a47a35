// The INSERT statement of a batch of rows into one table.
#include <vorel/sql/write.hpp>

#include <fmt/format.h>

namespace vorel::sql {
namespace {

ir::ExecError internal(std::string text) { return ir::ExecError::Internal{ir::SharedText(std::move(text))}; }

bool array_kind(ir::ScalarKind kind) {
  using K = ir::ScalarKind;
  switch (kind) {
    case K::boolean:
    case K::int64:
    case K::decimal:
    case K::double_:
    case K::string:
    case K::date:
    case K::time_of_day:
    case K::date_time_offset:
    case K::guid:
    case K::binary: return true;
    default: return false;
  }
}

// One parameter per column of constants, "unnest"ed into rows; none when any column cannot.
std::optional<Statement> array_source(const Dialect& dialect, std::span<const SqlColumn* const> columns,
                                      std::span<const std::vector<WriteCell>> rows, const Statement* gate) {
  std::vector<Statement> select_list;
  std::vector<Statement> arrays;
  std::vector<std::string> names;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const SqlColumn& column = *columns[c];
    bool all_literal = true, no_literal = true;
    for (const auto& row : rows) {
      if (c >= row.size()) return std::nullopt;
      (row[c].literal ? no_literal : all_literal) = false;
    }
    if (all_literal && column.storage.kind == ColumnStorage::Kind::native &&
        column.type.kind == ir::IrType::Kind::scalar && array_kind(column.type.scalar.kind)) {
      std::vector<ir::Value> items;
      items.reserve(rows.size());
      for (const auto& row : rows) items.push_back(*row[c].literal);
      auto collection = ir::CollectionValue::make(column.type.scalar, std::move(items));
      if (!collection) return std::nullopt;
      arrays.push_back(Statement::from_param(ir::Value(ir::Value::Storage(std::move(*collection)))));
      names.push_back(fmt::format("a{}", arrays.size()));
      select_list.push_back(Statement::from_string("u." + names.back()));
      continue;
    }
    if (no_literal) {
      bool shared = true;
      for (const auto& row : rows)
        if (!(row[c].value == rows.front()[c].value)) shared = false;
      if (shared) {
        auto form = write_value_form(dialect, column, rows.front()[c].value, nullptr);
        if (!form) return std::nullopt;
        select_list.push_back(std::move(*form));
        continue;
      }
    }
    return std::nullopt;
  }
  if (arrays.empty()) return std::nullopt;
  auto source = Statement::from_str(" SELECT ");
  for (std::size_t i = 0; i < select_list.size(); ++i) {
    if (i) source.push_str(", ");
    source.append(select_list[i]);
  }
  source.push_str(" FROM unnest(");
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    if (i) source.push_str(", ");
    source.append(arrays[i]);
  }
  source.push_str(") AS u(");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) source.push_str(", ");
    source.push_str(names[i]);
  }
  source.push_str(")");
  if (gate) {
    source.push_str(" WHERE ");
    source.append(*gate);
  }
  return source;
}

ExecResult<Statement> values_source(const Dialect& dialect, std::span<const SqlColumn* const> columns,
                                    std::span<const std::vector<WriteCell>> rows, const Statement* gate) {
  auto source = Statement::from_str(gate ? " SELECT * FROM (VALUES " : " VALUES ");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    source.push_str(r ? ", (" : "(");
    const auto& row = rows[r];
    for (std::size_t c = 0; c < std::min(columns.size(), row.size()); ++c) {
      if (c) source.push_str(", ");
      const ir::Value* literal = row[c].literal ? &*row[c].literal : nullptr;
      auto form = write_value_form(dialect, *columns[c], row[c].value, literal);
      if (!form) return std::unexpected(to_exec_error(std::move(form.error())));
      source.append(*form);
    }
    source.push_str(")");
  }
  if (gate) {
    source.push_str(") AS v WHERE ");
    source.append(*gate);
  }
  return source;
}

}  // namespace

ExecResult<InsertParts> insert_statement(const Dialect& dialect, const SqlTable& table,
                                         std::span<const ir::SharedText> columns,
                                         std::span<const std::vector<WriteCell>> rows, const Statement* gate) {
  std::vector<const SqlColumn*> resolved;
  resolved.reserve(columns.size());
  for (const auto& name : columns) {
    const SqlColumn* column = table.column(name.view());
    if (!column) return std::unexpected(internal(fmt::format("{}: no column {}", table.name, name.view())));
    resolved.push_back(column);
  }
  InsertParts parts{Statement::from_string("INSERT INTO " + qualified_table_name(dialect, table)), {}};
  if (!resolved.empty()) {
    std::string list = " (";
    for (std::size_t i = 0; i < resolved.size(); ++i) {
      if (i) list += ", ";
      list += dialect.quote_ident(resolved[i]->stored_name);
    }
    parts.head.push_str(list + ")");
    if (rows.size() > 1 && exec_caps(dialect).insert_arrays) {
      if (auto source = array_source(dialect, resolved, rows, gate)) {
        parts.source = std::move(*source);
        return parts;
      }
    }
    auto source = values_source(dialect, resolved, rows, gate);
    if (!source) return std::unexpected(std::move(source.error()));
    parts.source = std::move(*source);
    return parts;
  }
  if (gate)
    return std::unexpected(ir::ExecError::Other{ir::SharedText("an insert of no column cannot be gated")});
  if (dialect.display_name() == "MariaDb") {
    parts.head.push_str(" ()");
    std::string source = " VALUES ";
    for (std::size_t i = 0; i < std::max<std::size_t>(rows.size(), 1); ++i) source += i ? ", ()" : "()";
    parts.source = Statement::from_string(std::move(source));
  } else {
    parts.source = Statement::from_str(" DEFAULT VALUES");
  }
  return parts;
}

}  // namespace vorel::sql
