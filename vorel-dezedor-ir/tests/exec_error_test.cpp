#include <vorel/ir/exec_error.hpp>

#include <gtest/gtest.h>

#include <vorel/ir/plan_node.hpp>

namespace vorel::ir {
namespace {

DbFailure failure(DbErrorKind kind, std::string_view message, std::optional<std::string_view> code) {
  DbFailure f;
  f.kind = kind;
  f.message = SharedText(message);
  if (code) f.code = SharedText(*code);
  return f;
}

CheckDetail detail(std::string_view code, std::optional<std::string_view> target, std::optional<std::int64_t> row) {
  CheckDetail d;
  d.rule = SharedText("r");
  d.code = SharedText(code);
  d.kind = CheckKind::invalid;
  if (target) d.target = SharedText(*target);
  d.message = SharedText("not shown");
  d.row = row;
  return d;
}

TEST(ExecError, WritesItsTextAndLabel) {
  struct Case { ExecError error; std::string_view text; std::string_view label; };
  const Case cases[] = {
      {ExecError::Unsupported{SharedText("window functions")}, "unsupported: window functions", "unsupported"},
      {ExecError::PreconditionFailed{SharedText("Orders"), SharedText("main")}, "precondition failed on Orders@main",
       "precondition_failed"},
      {ExecError::Conflict{SharedText("row changed")}, "conflict: row changed", "conflict"},
      {ExecError::QueryTooExpensive{SharedText("rows > 1000")}, "query too expensive: rows > 1000", "query_too_expensive"},
      {ExecError::Timeout{}, "statement timed out", "timeout"},
      {ExecError::ConnectionLost{SharedText("reset")}, "connection lost: reset", "connection_lost"},
      {ExecError::PoolExhausted{10}, "the database is busy: all 10 connections of its pool are in use", "pool_exhausted"},
      {ExecError::Evaluation{SharedText("division by zero")}, "evaluation error: division by zero", "evaluation"},
      {ExecError::Other{SharedText("odd")}, "backend error: odd", "other"},
      {ExecError::Internal{SharedText("bad")}, "internal error: bad", "internal"},
      {ExecError::check_failed({{detail("min_qty", {}, 3), detail("no_weekend", "date", {})}}),
       "check failed: min_qty (row 3), no_weekend on date", "check_failed"},
      {ExecError::check_failed({}), "check failed:", "check_failed"},
      {ExecError::database(failure(DbErrorKind::deadlock, "deadlock detected", "40P01")),
       "serialization failure: deadlock detected (40P01)", "db_deadlock"},
      {ExecError::database(failure(DbErrorKind::deadlock, "deadlock detected", {})),
       "serialization failure: deadlock detected", "db_deadlock"},
      {ExecError::database(failure(DbErrorKind::unique_violation, "dup", "23505")), "conflict: dup (23505)",
       "db_unique_violation"},
      {ExecError::database(failure(DbErrorKind::integrity_other, "x", {})), "conflict: x", "db_integrity"},
      {ExecError::database(failure(DbErrorKind::cardinality_violation, "two rows", {})), "evaluation error: two rows",
       "db_cardinality"},
      {ExecError::database(failure(DbErrorKind::permission_denied, "no", {})), "permission denied: no",
       "db_permission_denied"},
      {ExecError::database(failure(DbErrorKind::other, "?", {})), "backend error: ?", "db_other"},
      {ExecError::NoRow{}, "no row: the operation addresses an entity that does not exist", "no_row"},
      {ExecError::handler({HandlerCategory::validation, SharedText("E1"), SharedText("f"), SharedText("too short")}),
       "too short", "handler"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.kind_label(), c.label);
  }
}

TEST(DbErrorText, AddsTheCodeWhenThereIsOne) {
  EXPECT_EQ(db_error_text(failure(DbErrorKind::other, "boom", "XX000")), "boom (XX000)");
  EXPECT_EQ(db_error_text(failure(DbErrorKind::other, "boom", {})), "boom");
}

TEST(ExecError, AddReadContextFillsOnlyWhatIsMissing) {
  const ExecError bare = ExecError::database(failure(DbErrorKind::other, "m", {}));
  const ExecError filled = bare.add_read_context(SharedText("main"), SharedText("Orders"), DbStatement::select);
  const DbFailure* f = filled.db_failure();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->backend, SharedText("main"));
  EXPECT_EQ(f->entity_set, SharedText("Orders"));
  EXPECT_EQ(f->statement, DbStatement::select);
  EXPECT_EQ(bare.db_failure()->backend, std::nullopt);  // the original is untouched

  const ExecError again = filled.add_read_context(SharedText("other"), SharedText("Lines"), DbStatement::insert);
  EXPECT_EQ(again.db_failure()->backend, SharedText("main"));
  EXPECT_EQ(again.db_failure()->entity_set, SharedText("Orders"));
  EXPECT_EQ(again.db_failure()->statement, DbStatement::select);

  const ExecError no_set = bare.add_read_context(SharedText("main"), std::nullopt, DbStatement::update);
  EXPECT_EQ(no_set.db_failure()->entity_set, std::nullopt);
  EXPECT_EQ(no_set.db_failure()->statement, DbStatement::update);

  const ExecError timeout = ExecError(ExecError::Timeout{}).add_read_context(SharedText("main"), {}, DbStatement::select);
  EXPECT_EQ(timeout.kind(), ExecError::Kind::timeout);
}

}  // namespace
}  // namespace vorel::ir
