#include <vorel/planner/error.hpp>

#include <string_view>

#include <gtest/gtest.h>

namespace vorel::planner {
namespace {

using ir::SharedText;
using Kind = CutReason::Kind;

SourceKey orders() { return SourceKey{SharedText("Orders"), SharedText("main")}; }

struct ReasonCase {
  CutReason reason;
  std::string_view text;
  std::string_view label;
};

TEST(CutReason, DisplaysAndLabelsEveryKind) {
  const ReasonCase cases[] = {
      {CutReason::missing("query.filter.lambda", orders()), "missing query.filter.lambda (Orders@main)", "missing:query.filter.lambda"},
      {CutReason::of(Kind::input_residual), "an input runs residually", "input_residual"},
      {CutReason::of(Kind::subplan_residual), "a sub-plan runs residually", "subplan_residual"},
      {CutReason::of(Kind::mixed_backends), "inputs on different backends", "mixed_backends"},
      {CutReason::of(Kind::no_backend), "no backend below", "no_backend"},
      {CutReason::of(Kind::residual_source), "residual-owned source", "residual_source"},
      {CutReason::of(Kind::server_operation), "server operation", "server_operation"},
      {CutReason::of(Kind::nested_output), "output has nested rows; cut below", "nested_output"},
      {CutReason::of(Kind::correlated_path), "on a residual correlation path; cut below", "correlated_path"},
      {CutReason::of(Kind::keyset_order), "sorted input of a residual keyset page", "keyset_order"},
      {CutReason::of(Kind::expand_counts), "carries expand counts a node above would lose; cut below", "expand_counts"},
      {CutReason::of(Kind::unresolved), "unresolved collation or enum literal", "unresolved"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.reason.text(), c.text);
    EXPECT_EQ(c.reason.label(), c.label);
  }
}

struct ErrorCase {
  PlannerError error;
  PlannerErrorCode code;
  std::string_view message;
};

TEST(PlannerError, BuildsEachMessage) {
  const std::vector<SharedText> sets = {SharedText("Orders"), SharedText("Lines")};
  const ErrorCase cases[] = {
      {PlannerError::must_run_on_backend(3, "Native", CutReason::missing("query.native", orders())),
       PlannerErrorCode::must_run_on_backend, "plan#3: Native must run on its backend, but missing query.native (Orders@main)"},
      {PlannerError::database_semantics(4, "db.round", "Filter", CutReason::of(Kind::input_residual)),
       PlannerErrorCode::database_semantics,
       "plan#4: db.round has database semantics and must run in the database that holds the rows, but this Filter would "
       "run in the residual executor (an input runs residually)"},
      {PlannerError::collation_in_residual(2, "C", "startswith", std::nullopt), PlannerErrorCode::collation_in_residual,
       "plan#2: the text compared uses the database collation `C`; `startswith` under it cannot run in the database for "
       "this request"},
      {PlannerError::collation_in_residual(2, "German", "a distinct aggregate", std::string("Name")),
       PlannerErrorCode::collation_in_residual,
       "plan#2: `Name` uses the database collation `German`; a distinct aggregate under it cannot run in the database "
       "for this request"},
      {PlannerError::unbounded_residual(5, "$count", sets), PlannerErrorCode::unbounded_residual,
       "plan#5: $count over Orders, Lines would run in the residual executor over every row the backend returns"},
      {PlannerError::refused(1, "a Batch below the root"), PlannerErrorCode::message, "plan#1: a Batch below the root"},
      {PlannerError::single_backend("a", {SharedText("Orders")}, "b", sets), PlannerErrorCode::single_backend,
       "the plan uses backends a (sets Orders) and b (sets Orders, Lines); only one backend can serve this part of the "
       "request"},
      {PlannerError::no_row_type(6), PlannerErrorCode::no_row_type, "plan#6 has no row type; plan the tree that was validated"},
      {PlannerError::not_a_batch(7), PlannerErrorCode::not_a_batch, "plan#7 is not a Batch"},
      {PlannerError::is_a_batch(7), PlannerErrorCode::is_a_batch, "plan#7 is a Batch; use Planner::plan_batch"},
      {PlannerError::atomic_group_backends(0, "a", "b"), PlannerErrorCode::atomic_group_backends,
       "atomic group 0 writes to backends a and b"},
      {PlannerError::atomic_group_no_transactions(2, orders()), PlannerErrorCode::atomic_group_no_transactions,
       "atomic group 2 makes more than one write to Orders@main, whose backend declares no transactions and does not "
       "run whole groups"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.error.code, c.code);
    EXPECT_EQ(c.error.message, c.message);
  }
}

TEST(PlannerError, EmptyListOfSetsGivesEmptyText) {
  EXPECT_EQ(joined_names({}), "");
  EXPECT_EQ(joined_names({SharedText("A")}), "A");
}

}  // namespace
}  // namespace vorel::planner
