#pragma once
// Where a PostgreSQL session's connections come from: each checkout is a `PgTransaction` on a
// pooled connection, seen by the fragment runner as its session connection.
#include <memory>
#include <string>

#include <vorel/postgres/pg_pool.hpp>
#include <vorel/postgres/pg_transaction.hpp>
#include <vorel/sql/session.hpp>

namespace vorel::postgres {

/// A checked-out connection with its transaction, as the fragment runner drives it. Destroying it
/// rolls back what is still open and gives the connection back to its pool.
class PgSessionConnection final : public sql::SessionConnection {
 public:
  explicit PgSessionConnection(std::unique_ptr<PgTransaction> transaction) : transaction_(std::move(transaction)) {}

  [[nodiscard]] const sql::Dialect& dialect() const noexcept override { return transaction_->dialect(); }
  [[nodiscard]] std::expected<void, ir::ExecError> query(const sql::BoundStatement& statement,
                                                         std::span<const ir::IrType> columns,
                                                         const sql::RowSink& sink) override {
    return transaction_->query(statement, columns, sink);
  }
  [[nodiscard]] std::expected<std::uint64_t, ir::ExecError> execute(const sql::BoundStatement& statement) override {
    return transaction_->execute(statement);
  }
  [[nodiscard]] std::expected<void, ir::ExecError> query_many(std::span<const sql::QueryEntry> entries,
                                                              bool snapshot) override {
    return transaction_->query_many(entries, snapshot);
  }
  [[nodiscard]] std::expected<void, ir::ExecError> begin_read() override { return transaction_->begin_read_only(); }
  [[nodiscard]] std::expected<void, ir::ExecError> begin_write(std::optional<backend::IsolationLevel> level) override;
  [[nodiscard]] std::expected<void, ir::ExecError> commit() override { return transaction_->commit(); }
  [[nodiscard]] std::expected<void, ir::ExecError> rollback() override { return transaction_->rollback(); }

  [[nodiscard]] PgTransaction& transaction() noexcept { return *transaction_; }

 private:
  std::unique_ptr<PgTransaction> transaction_;
};

class PgConnectionSource final : public sql::ConnectionSource {
 public:
  PgConnectionSource(std::shared_ptr<PgPool> pool, std::string database)
      : pool_(std::move(pool)), database_(std::move(database)) {}

  /// Checks a connection out of the pool; its statements are bounded by the request's time budget
  /// when it has one, else by the fallback statement limit.
  [[nodiscard]] std::expected<sql::SessionConnectionPtr, ir::ExecError> checkout(
      const backend::ExecContext& ctx) const override;

  [[nodiscard]] const std::shared_ptr<PgPool>& pool() const noexcept { return pool_; }

 private:
  std::shared_ptr<PgPool> pool_;
  std::string database_;
};

}  // namespace vorel::postgres
