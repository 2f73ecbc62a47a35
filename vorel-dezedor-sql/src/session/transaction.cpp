// A unit transaction of a SQL database: one connection inside BEGIN until commit or rollback.
#include <vorel/sql/session.hpp>

namespace vorel::sql {

SqlTransaction::~SqlTransaction() {
  if (connection_) (void)connection_->rollback();
}

std::expected<void, ir::ExecError> SqlTransaction::commit() {
  SessionConnectionPtr connection = std::move(connection_);
  if (!connection) return {};
  // A failed commit leaves the transaction open; dropping the connection rolls it back.
  return connection->commit();
}

std::expected<void, ir::ExecError> SqlTransaction::rollback() {
  SessionConnectionPtr connection = std::move(connection_);
  if (!connection) return {};
  return connection->rollback();
}

std::expected<backend::TransactionPtr, ir::ExecError> begin_sql_transaction(const SqlSession& session,
                                                                            const backend::ExecContext& ctx,
                                                                            std::optional<backend::IsolationLevel> level) {
  auto connection = session.source->checkout(ctx);
  if (!connection) return std::unexpected(std::move(connection.error()));
  // A refused BEGIN gives the connection straight back.
  if (auto begun = (*connection)->begin_write(level); !begun) return std::unexpected(std::move(begun.error()));
  return std::make_unique<SqlTransaction>(std::move(*connection), session.source.get());
}

}  // namespace vorel::sql
