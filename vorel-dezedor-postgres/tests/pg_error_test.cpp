#include <vorel/postgres/pg_error.hpp>

#include <gtest/gtest.h>

#include <vorel/postgres/pg_group.hpp>

namespace vorel::postgres {
namespace {

using ir::DbErrorKind;
using Kind = ir::ExecError::Kind;

TEST(ClassifySqlstate, MapsCodesToTheirClasses) {
  struct Case {
    std::string_view code;
    Kind kind;
    DbErrorKind db = DbErrorKind::other;
  };
  const Case cases[] = {
      {"23505", Kind::database, DbErrorKind::unique_violation},
      {"23503", Kind::database, DbErrorKind::foreign_key_violation},
      {"23502", Kind::database, DbErrorKind::not_null_violation},
      {"23514", Kind::database, DbErrorKind::check_violation},
      {"23P01", Kind::database, DbErrorKind::integrity_other},
      {"40001", Kind::database, DbErrorKind::serialization_failure},
      {"40P01", Kind::database, DbErrorKind::deadlock},
      {"42501", Kind::database, DbErrorKind::permission_denied},
      {"22P02", Kind::database, DbErrorKind::data_exception},
      {"42P21", Kind::database, DbErrorKind::data_exception},
      {"21000", Kind::database, DbErrorKind::cardinality_violation},
      {"42P01", Kind::database, DbErrorKind::other},
      {"25001", Kind::database, DbErrorKind::other},
      {"57014", Kind::timeout},
      {"08006", Kind::connection_lost},
      {"57P01", Kind::connection_lost},
      {"57P03", Kind::connection_lost},
      {"57P04", Kind::database, DbErrorKind::other},
      // Codes of another length go by their class only.
      {"2", Kind::database, DbErrorKind::other},
      {"23", Kind::database, DbErrorKind::integrity_other},
      {"08x", Kind::connection_lost},
      {"225", Kind::database, DbErrorKind::data_exception},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto error = classify_sqlstate(c.code, "server says no", std::nullopt);
    ASSERT_EQ(error.kind(), c.kind);
    if (c.kind == Kind::database) {
      EXPECT_EQ(error.db_failure()->kind, c.db);
    }
    if (c.kind == Kind::connection_lost) {
      EXPECT_EQ(error.text(), "connection lost: server says no");
    }
  }
}

TEST(ClassifyPgError, KeepsTheReportFieldsAndTextOfAServerReport) {
  PgError report;
  report.text = "ERROR:  duplicate key value violates unique constraint \"k\"";
  report.sqlstate = "23505";
  report.message = "M";
  report.constraint = "k";
  report.schema = "s";
  report.table = "t";
  const auto error = classify_pg_error(report);
  const auto* failure = error.db_failure();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->kind, DbErrorKind::unique_violation);
  EXPECT_EQ(failure->code->view(), "23505");
  EXPECT_EQ(failure->constraint->view(), "k");
  EXPECT_EQ(failure->schema->view(), "s");
  EXPECT_EQ(failure->table->view(), "t");
  EXPECT_EQ(error.text(), "conflict: M (23505)");
}

TEST(ClassifyPgError, SeparatesLostConnectionsFromOtherClientFailures) {
  PgError lost;
  lost.text = "server closed the connection unexpectedly";
  lost.connection_lost = true;
  EXPECT_EQ(classify_pg_error(lost).text(), "connection lost: server closed the connection unexpectedly");
  PgError other;
  other.text = "parameter $1 holds a NUL character";
  const auto error = classify_pg_error(other);
  ASSERT_NE(error.db_failure(), nullptr);
  EXPECT_FALSE(error.db_failure()->code.has_value());
  EXPECT_EQ(error.text(), "backend error: parameter $1 holds a NUL character");
}

TEST(GroupErrorToExec, MarksTheStageOfPrefixAndCommitFailures) {
  PgError serialization;
  serialization.sqlstate = "40001";
  serialization.message = "could not serialize access";
  struct Case {
    GroupError::Kind kind;
    ir::DbStatement statement;
  };
  for (const Case c : {Case{GroupError::Kind::prefix_failed, ir::DbStatement::begin},
                       Case{GroupError::Kind::commit_failed, ir::DbStatement::commit},
                       Case{GroupError::Kind::statement_failed, ir::DbStatement::other}}) {
    const auto error = group_error_to_exec(GroupError{c.kind, std::nullopt, serialization});
    ASSERT_NE(error.db_failure(), nullptr);
    EXPECT_EQ(error.db_failure()->statement, c.statement);
    EXPECT_EQ(error.db_failure()->kind, DbErrorKind::serialization_failure);
  }
  EXPECT_EQ(group_error_to_exec(GroupError{GroupError::Kind::deadline_expired}).kind(), Kind::timeout);
  const ir::ExecError handler = ir::ExecError::Evaluation{ir::SharedText("column `c2`: not a number")};
  EXPECT_EQ(group_error_to_exec(GroupError{GroupError::Kind::handler_failed, handler, std::nullopt}).text(),
            handler.text());
}

}  // namespace
}  // namespace vorel::postgres
