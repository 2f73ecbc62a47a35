#include "pg_source.hpp"

namespace vorel::postgres {

static_assert(static_cast<int>(IsolationLevel::serializable) == static_cast<int>(backend::IsolationLevel::serializable) &&
              static_cast<int>(IsolationLevel::read_committed) == static_cast<int>(backend::IsolationLevel::read_committed));

std::expected<void, ir::ExecError> PgSessionConnection::begin_write(std::optional<backend::IsolationLevel> level) {
  if (!level) return transaction_->begin(std::nullopt);
  // The two enumerations list the same levels in the same order.
  return transaction_->begin(static_cast<IsolationLevel>(static_cast<std::uint8_t>(*level)));
}

std::expected<sql::SessionConnectionPtr, ir::ExecError> PgConnectionSource::checkout(const backend::ExecContext& ctx) const {
  const auto deadline = backend::deadline_after(ctx.time_budget);
  auto conn = pg_checkout(*pool_);
  if (!conn) return std::unexpected(std::move(conn.error()));
  PgRequestIdentity request;
  if (deadline) request.default_statement_timeout = ctx.time_budget;
  auto transaction = make_pg_transaction(std::move(*conn), database_, request, deadline);
  return std::make_unique<PgSessionConnection>(std::move(transaction));
}

}  // namespace vorel::postgres
