// Which failed COMMITs leave the outcome unknown, and which let the writes run again.
#include <vorel/postgres/pg_transaction.hpp>

#include <gtest/gtest.h>

namespace vorel::postgres {
namespace {

PgError server_report(std::string sqlstate) {
  PgError error;
  error.text = error.message = "reported";
  error.sqlstate = std::move(sqlstate);
  return error;
}

PgError client_failure(bool lost) {
  PgError error;
  error.text = error.message = "server closed the connection unexpectedly";
  error.connection_lost = lost;
  return error;
}

TEST(CommitDoubt, OnlyAFailureTheServerNamedIsCertain) {
  using Kind = GroupError::Kind;
  struct Case {
    std::string_view name;
    GroupError error;
    bool in_doubt;
  };
  const Case cases[] = {
      {"statement refused by the server", {Kind::statement_failed, std::nullopt, server_report("23505")}, false},
      {"commit refused by the server", {Kind::commit_failed, std::nullopt, server_report("40001")}, false},
      {"connection lost at a statement", {Kind::statement_failed, std::nullopt, client_failure(true)}, true},
      {"connection lost at the commit", {Kind::commit_failed, std::nullopt, client_failure(true)}, true},
      {"client failure without the lost mark", {Kind::commit_failed, std::nullopt, client_failure(false)}, true},
      {"prefix lost", {Kind::prefix_failed, std::nullopt, client_failure(true)}, true},
      {"a row handler failed (we rolled back)",
       {Kind::handler_failed, ir::ExecError(ir::ExecError::Internal{ir::SharedText("x")}), std::nullopt}, false},
      // A passed deadline answers as the timeout, which is never run again either.
      {"deadline", {Kind::deadline_expired, std::nullopt, std::nullopt}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commit_in_doubt(c.error), c.in_doubt);
  }
}

TEST(CommitDoubt, WritesRunAgainOnlyAfterAReportedSqlstate) {
  struct Case {
    std::string_view name;
    ir::ExecError error;
    bool again;
  };
  const Case cases[] = {
      {"serialization failure", classify_sqlstate("40001", "could not serialize", std::nullopt), true},
      {"deferred unique violation", classify_sqlstate("23505", "duplicate key", std::nullopt), true},
      {"lost connection", ir::ExecError::ConnectionLost{ir::SharedText("gone")}, false},
      {"timeout", ir::ExecError::Timeout{}, false},
      {"admin shutdown reported as a lost connection", classify_sqlstate("57P01", "terminating", std::nullopt), false},
      {"database failure without a code", classify_pg_error(client_failure(false)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(may_run_again_after_commit_failure(c.error), c.again);
  }
}

}  // namespace
}  // namespace vorel::postgres
