// Running inserts in chunks under the bound-parameter budget, and the helpers every write shares.
#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include <vorel/sql/finalize.hpp>
#include <vorel/sql/write.hpp>

namespace vorel::sql {
namespace {

ir::ExecError internal(std::string text) { return ir::ExecError::Internal{ir::SharedText(std::move(text))}; }

std::vector<ir::IrType> transport_types(std::span<const ReadColumn> columns) {
  std::vector<ir::IrType> types;
  types.reserve(columns.size());
  for (const auto& c : columns) types.push_back(c.transport_type);
  return types;
}

Statement returning_list(std::span<const ReadColumn> outputs) {
  Statement list;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (i) list.push_str(", ");
    list.append(outputs[i].select);
  }
  return list;
}

ExecResult<Statement> insert_for_rows(const Dialect& dialect, const SqlTable& table,
                                      std::span<const ir::SharedText> columns,
                                      std::span<const std::vector<WriteCell>> rows, const Statement& returning) {
  auto parts = insert_statement(dialect, table, columns, rows, nullptr);
  if (!parts) return std::unexpected(std::move(parts.error()));
  Statement out = std::move(parts->head);
  out.append(parts->source);
  out.push_str(" RETURNING ");
  out.append(returning);
  return out;
}

}  // namespace

TableWrites& WrittenRows::entry(const TableRef& table) {
  auto less = [](const TableWrites& e, const TableRef& t) {
    return std::pair(e.table.table.view(), e.table.database.view()) < std::pair(t.table.view(), t.database.view());
  };
  auto it = std::lower_bound(entries_.begin(), entries_.end(), table, less);
  if (it != entries_.end() && it->table == table) return *it;
  return *entries_.insert(it, TableWrites{table, {}, {}, {}, {}});
}

const TableWrites* WrittenRows::find(const TableRef& table) const noexcept {
  for (const auto& e : entries_)
    if (e.table == table) return &e;
  return nullptr;
}

ExecResult<void> check_insert_size(std::size_t rows, std::uint32_t max_insert_rows) {
  if (rows <= max_insert_rows) return {};
  return std::unexpected(ir::ExecError::QueryTooExpensive{ir::SharedText(fmt::format(
      "an insert of {} rows is more than {}; split it or raise `limits.max_insert_rows`", rows, max_insert_rows))});
}

ExecResult<std::vector<ReadColumn>> output_columns(const Dialect& dialect, const SqlTable& table,
                                                   std::optional<std::string_view> qualifier) {
  auto reads = table_read_columns(dialect, table, qualifier, false);
  if (!reads) return std::unexpected(to_exec_error(std::move(reads.error())));
  for (const auto& read : *reads)
    if (read.type.kind == ir::IrType::Kind::structured ||
        (read.type.kind == ir::IrType::Kind::collection && read.type.struct_element))
      return std::unexpected(internal("a nested column in a table"));
  return std::move(*reads);
}

ir::ExecError rename_write_column(ir::ExecError error, std::span<const ReadColumn> outputs) {
  std::string_view text;
  bool evaluation = false;
  if (const auto* e = error.get_if<ir::ExecError::Evaluation>()) {
    text = e->text.view();
    evaluation = true;
  } else if (const auto* o = error.get_if<ir::ExecError::Other>()) {
    text = o->text.view();
  } else {
    return error;
  }
  std::string_view search = text;
  if (search.starts_with("evaluation error: ")) search.remove_prefix(18);
  if (auto at = search.find("`c"); at != std::string_view::npos) {
    std::string_view digits = search.substr(at + 2);
    auto close = digits.find('`');
    if (close == std::string_view::npos) return error;
    digits = digits.substr(0, close);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return error;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return error;
    if (n < 1 || n > outputs.size()) return error;
    std::string generated = fmt::format("column `c{}`", n);
    std::string message(text);
    auto pos = message.find(generated);
    if (pos == std::string::npos) return error;
    message.replace(pos, generated.size(), fmt::format("column `{}`", outputs[n - 1].name.view()));
    if (evaluation) return ir::ExecError::Evaluation{ir::SharedText(std::move(message))};
    return ir::ExecError::Other{ir::SharedText(std::move(message))};
  }
  return error;
}

ExecResult<std::vector<Row>> query_rows(SqlConnection& connection, const Statement& statement,
                                        std::span<const ReadColumn> columns, std::uint64_t max_rows,
                                        const ir::ExecError* too_many) {
  auto bound = finalize_statement(statement, connection.dialect());
  if (!bound) return std::unexpected(to_exec_error(std::move(bound.error())));
  auto types = transport_types(columns);
  std::vector<Row> rows;
  RowSink sink = [&](Row&& row) -> std::expected<void, ir::ExecError> {
    if (rows.size() >= max_rows) {
      return std::unexpected(too_many ? *too_many : internal("a statement returned more rows than expected"));
    }
    for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i) {
      auto value = finish_stored_value(columns[i], std::move(row[i]));
      if (!value) return std::unexpected(with_column_context(to_exec_error(std::move(value.error())), columns[i].name.view()));
      row[i] = std::move(*value);
    }
    rows.push_back(std::move(row));
    return {};
  };
  auto ran = connection.query(*bound, types, sink);
  if (!ran) return std::unexpected(std::move(ran.error()));
  return rows;
}

ExecResult<Row> row_written_values(const SqlTable& table, std::span<const ReadColumn> outputs, const Row& row) {
  Row written;
  written.reserve(table.written.size());
  for (const auto& name : table.written) {
    std::size_t i = 0;
    while (i < outputs.size() && outputs[i].name != name) ++i;
    if (i >= outputs.size() || i >= row.size()) return std::unexpected(internal(fmt::format("no column {}", name.view())));
    written.push_back(row[i]);
  }
  return written;
}

ExecResult<InsertedRows> run_insert_rows(SqlConnection& connection, const SqlTable& table, const SourceRows& source) {
  InsertedRows out;
  const std::size_t n = source.rows.size();
  if (n == 0) return out;
  const Dialect& dialect = connection.dialect();
  auto outputs = output_columns(dialect, table, std::nullopt);
  if (!outputs) return std::unexpected(std::move(outputs.error()));
  const Statement returning = returning_list(*outputs);
  const std::size_t budget = dialect.caps().bind_budget;
  std::span<const std::vector<WriteCell>> all(source.rows);
  auto params_for = [&](std::size_t count) -> ExecResult<std::size_t> {
    auto statement = insert_for_rows(dialect, table, source.columns, all.first(count), returning);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return statement->param_count();
  };
  std::size_t k = 1;
  if (n > 1) {
    auto whole = params_for(n);
    if (!whole) return std::unexpected(std::move(whole.error()));
    if (*whole <= budget) {
      k = n;
    } else {
      auto one = params_for(1);
      if (!one) return std::unexpected(std::move(one.error()));
      auto two = params_for(2);
      if (!two) return std::unexpected(std::move(two.error()));
      std::size_t per_row = *two > *one ? *two - *one : 1;
      std::size_t fixed = *one > per_row ? *one - per_row : 0;
      k = budget >= fixed + per_row ? (budget - fixed) / per_row : 0;
      k = std::max<std::size_t>(k, 1);
    }
  }
  // An insert of no column writes one row a statement, except where the dialect lists them.
  if (source.columns.empty() && dialect.display_name() != "MariaDb") k = 1;
  for (std::size_t start = 0; start < n; start += k) {
    auto chunk = all.subspan(start, std::min(k, n - start));
    auto statement = insert_for_rows(dialect, table, source.columns, chunk, returning);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto rows = query_rows(connection, *statement, *outputs);
    if (!rows) return std::unexpected(rename_write_column(std::move(rows.error()), *outputs));
    for (auto& row : *rows) {
      auto written = row_written_values(table, *outputs, row);
      if (!written) return std::unexpected(std::move(written.error()));
      out.written.push_back(std::move(*written));
      out.returned.push_back(std::move(row));
    }
  }
  return out;
}

}  // namespace vorel::sql
