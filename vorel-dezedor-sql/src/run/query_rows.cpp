// The small runners the read and write paths share: finishing a statement for a connection and
// collecting its rows.
#include <vorel/sql/finalize.hpp>
#include <vorel/sql/run_read.hpp>

namespace vorel::sql {

std::expected<BoundStatement, ir::ExecError> finalize_for_connection(const SqlConnection& connection,
                                                                     const Statement& statement) {
  auto bound = finalize_statement(statement, connection.dialect());
  if (!bound) return std::unexpected(to_exec_error(std::move(bound.error())));
  return std::move(*bound);
}

std::expected<std::vector<std::vector<ir::Value>>, ir::ExecError> query_rows(SqlConnection& connection,
                                                                             const Statement& statement,
                                                                             std::span<const ir::IrType> columns) {
  auto bound = finalize_for_connection(connection, statement);
  if (!bound) return std::unexpected(std::move(bound.error()));
  std::vector<std::vector<ir::Value>> rows;
  const RowSink collect = [&rows](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
    rows.push_back(std::move(row));
    return {};
  };
  if (auto done = connection.query(*bound, columns, collect); !done) return std::unexpected(std::move(done.error()));
  return rows;
}

}  // namespace vorel::sql
