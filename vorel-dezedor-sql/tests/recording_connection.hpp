#pragma once
// A connection that records every statement it is given and answers from a script.
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include <vorel/sql/connection.hpp>

namespace vorel::sql::testing {

struct Recorded {
  std::string sql;
  std::vector<ir::Value> params;
  bool query = false;
};

class RecordingConnection : public SqlConnection {
 public:
  using Answer = std::variant<std::vector<std::vector<ir::Value>>, std::uint64_t, ir::ExecError>;

  explicit RecordingConnection(const Dialect& dialect) : dialect_(dialect) {}

  /// Queues the answer of the next statement; without one, a query returns no rows and an
  /// execute affects no row.
  void answer(Answer a) { answers_.push_back(std::move(a)); }
  void answer_rows(std::vector<std::vector<ir::Value>> rows) { answers_.push_back(std::move(rows)); }

  const Dialect& dialect() const noexcept override { return dialect_; }

  std::expected<void, ir::ExecError> query(const BoundStatement& statement, std::span<const ir::IrType> columns,
                                           const RowSink& sink) override {
    log.push_back({statement.sql, statement.params, true});
    column_counts.push_back(columns.size());
    auto a = next();
    if (auto* e = std::get_if<ir::ExecError>(&a)) return std::unexpected(*e);
    if (auto* rows = std::get_if<std::vector<std::vector<ir::Value>>>(&a))
      for (auto& row : *rows)
        if (auto r = sink(std::move(row)); !r) return r;
    return {};
  }

  std::expected<std::uint64_t, ir::ExecError> execute(const BoundStatement& statement) override {
    log.push_back({statement.sql, statement.params, false});
    auto a = next();
    if (auto* e = std::get_if<ir::ExecError>(&a)) return std::unexpected(*e);
    if (auto* n = std::get_if<std::uint64_t>(&a)) return *n;
    return 0;
  }

  std::vector<Recorded> log;
  std::vector<std::size_t> column_counts;

 private:
  Answer next() {
    if (answers_.empty()) return std::vector<std::vector<ir::Value>>{};
    auto a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }
  const Dialect& dialect_;
  std::deque<Answer> answers_;
};

}  // namespace vorel::sql::testing
