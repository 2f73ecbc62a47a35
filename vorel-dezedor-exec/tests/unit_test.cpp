#include <vorel/exec/unit.hpp>

#include <gtest/gtest.h>

#include <vorel/exec/read_plan.hpp>

#include "fake_backend.hpp"
#include "plan_builder.hpp"

namespace vorel::exec {
namespace {

using namespace testing;
using backend::testing::PlanBuilder;
using backend::testing::ref;

// Two databases "a" and "b" behind fakes; each read is one fragment.
struct TwoDatabases {
  std::shared_ptr<FakeBackend> a = std::make_shared<FakeBackend>();
  std::shared_ptr<FakeBackend> b = std::make_shared<FakeBackend>();
  Databases databases;
  TwoDatabases() {
    databases.by_name.emplace("a", a);
    databases.by_name.emplace("b", b);
  }

  std::expected<backend::DrainedResult, ir::ExecError> read(std::string_view database, backend::ExecContext ctx = {}) {
    PlanBuilder builder;
    ir::FragmentGraph graph;
    graph.fragments.push_back(builder.fragment(database, builder.scan(ref("T", database))));
    return run_read_collect(graph, databases, ctx);
  }
  std::expected<backend::DrainedResult, ir::ExecError> insert(std::string_view database) {
    PlanBuilder builder;
    const ir::PlanId values = builder.values({{"n", backend::testing::int_type()}}, {{ir::Value::int64(1)}});
    ir::FragmentGraph graph;
    graph.fragments.push_back(builder.fragment(database, builder.insert(ref("T", database), values)));
    return run_read_collect(graph, databases, backend::ExecContext{});
  }
};

ir::ExecError db_error(ir::DbErrorKind kind, std::string_view message) {
  return ir::ExecError::database(ir::DbFailure{.kind = kind, .message = ir::SharedText(message)});
}

std::shared_ptr<Unit> unit_of(std::string_view database) {
  return Unit::make(ir::SharedText(database), std::make_unique<FakeTransaction>());
}

const backend::Transaction* transaction_of(Unit& unit) {
  auto slot = unit.lock_transaction();
  return slot.value().get();
}

TEST(Units, FragmentsJoinTheCurrentUnitOfTheirOwnDatabaseOnly) {
  TwoDatabases dbs;
  ASSERT_TRUE(dbs.read("a").has_value());
  EXPECT_EQ(dbs.a->runs.back().transaction, nullptr) << "no unit: no transaction";

  const auto outer = unit_of("a");
  const auto inner = unit_of("a");
  with_current(outer, [&] {
    ASSERT_TRUE(dbs.read("b").has_value());
    EXPECT_EQ(dbs.b->runs.back().transaction, nullptr) << "a unit of another database";
    ASSERT_TRUE(dbs.read("a").has_value());
    EXPECT_EQ(dbs.a->runs.back().transaction, transaction_of(*outer));
    with_current(inner, [&] {
      ASSERT_TRUE(dbs.read("a").has_value());
      EXPECT_EQ(dbs.a->runs.back().transaction, transaction_of(*inner)) << "the innermost unit";
    });
    ASSERT_TRUE(dbs.read("a").has_value());
    EXPECT_EQ(dbs.a->runs.back().transaction, transaction_of(*outer)) << "back to the outer unit";
  });
  EXPECT_EQ(current_unit(), nullptr);
}

TEST(Units, AFailedStatementEndsTheUnitUnlessItLeavesTheTransactionUsable) {
  const ir::ExecError unique = db_error(ir::DbErrorKind::unique_violation, "duplicate key");
  const ir::ExecError conflict = db_error(ir::DbErrorKind::serialization_failure, "could not serialize");
  struct Case {
    std::string_view label;
    ir::ExecError failure;
    std::optional<std::string> next_error;  // none: the next statement runs
  };
  const Case cases[] = {
      {"a unique violation", unique,
       "backend error: the transaction was ended by an earlier failed statement (" + unique.text() +
           "); nothing more can run in it"},
      {"a conflict stays a conflict", conflict, conflict.text()},
      {"unsupported", ir::ExecError::Unsupported{ir::SharedText("no")}, std::nullopt},
      {"precondition failed", ir::ExecError::PreconditionFailed{ir::SharedText("T"), ir::SharedText("a")}, std::nullopt},
      {"too expensive", ir::ExecError::QueryTooExpensive{ir::SharedText("x")}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TwoDatabases dbs;
    const auto unit = unit_of("a");
    with_current(unit, [&] {
      dbs.a->fail_with = c.failure;
      ASSERT_FALSE(dbs.read("a").has_value());
      dbs.a->fail_with.reset();
      const std::size_t reached = dbs.a->runs.size();
      auto next = dbs.read("a");
      if (c.next_error) {
        ASSERT_FALSE(next.has_value());
        EXPECT_EQ(next.error().text(), *c.next_error);
        EXPECT_EQ(dbs.a->runs.size(), reached) << "refused before the database";
      } else {
        EXPECT_TRUE(next.has_value());
      }
    });
  }
}

TEST(Units, AStatementAfterTheOwnerTookTheTransactionFindsItFinished) {
  TwoDatabases dbs;
  const auto unit = unit_of("a");
  with_current(unit, [&] {
    ASSERT_NE(unit->take_transaction(), nullptr);
    auto read = dbs.read("a");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().text(), "internal error: the unit's transaction is finished");
  });
}

TEST(Units, CountWritesThatRanOrFailedInTheDatabase) {
  TwoDatabases dbs;
  const auto unit = unit_of("a");
  with_current(unit, [&] {
    ASSERT_TRUE(dbs.insert("a").has_value());
    EXPECT_EQ(unit->writes(), 1u);
    dbs.a->fail_with = ir::ExecError::Unsupported{ir::SharedText("no")};
    ASSERT_FALSE(dbs.insert("a").has_value());
    EXPECT_EQ(unit->writes(), 1u) << "an unsupported write did not reach the database";
    dbs.a->fail_with = db_error(ir::DbErrorKind::unique_violation, "duplicate key");
    ASSERT_FALSE(dbs.insert("a").has_value());
    EXPECT_EQ(unit->writes(), 2u);
    ASSERT_FALSE(dbs.read("a").has_value()) << "the unit has failed";
    EXPECT_EQ(unit->writes(), 2u);
  });
}

TEST(LockedReads, NeedAUnitOfTheirDatabaseAndTablesThatLock) {
  backend::ExecContext locked;
  locked.lock.form = backend::LockRequest::Form::first;
  TwoDatabases dbs;
  auto outside = dbs.read("a", locked);
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error().text(), "unsupported: a locked read runs inside a transaction of its backend");

  const auto unit = unit_of("a");
  with_current(unit, [&] {
    ASSERT_TRUE(dbs.read("a", locked).has_value());
    EXPECT_TRUE(dbs.a->runs.back().locked);
    dbs.a->row_lock = 0;
    auto refused = dbs.read("a", locked);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "unsupported: `T` cannot lock the rows it reads");
    EXPECT_TRUE(unit->failure() == std::nullopt) << "a refusal before the database ends nothing";
  });
}

TEST(LockedReads, AFragmentThatReadsOtherFragmentsRunsWithoutTheLock) {
  backend::ExecContext locked;
  locked.lock.form = backend::LockRequest::Form::first;
  TwoDatabases dbs;
  PlanBuilder source;
  ir::FragmentGraph graph;
  graph.fragments.push_back(source.fragment("b", source.scan(ref("S", "b"))));
  PlanBuilder consumer;
  graph.fragments.push_back(consumer.fragment("a", consumer.input(0, {{"n", backend::testing::int_type()}}), {ir::Binding::rows(0, 0)}));
  graph.root = 1;
  const auto unit = unit_of("b");
  with_current(unit, [&] {
    ASSERT_TRUE(run_read_collect(graph, dbs.databases, locked).has_value());
  });
  EXPECT_FALSE(dbs.a->runs.back().locked) << "outside any unit of its database, and unlocked";
}

// A held database fragment asks for one row more than the limit when it can be paged.
TEST(RowCap, CapsAHeldSortedScanWhenTheTableDeclaresOffsetPaging) {
  struct Case {
    std::string_view label;
    bool offset_paging;
    bool root_page;
    std::uint64_t limit;
    std::optional<std::int64_t> take;
  };
  const Case cases[] = {
      {"sort over scan", true, false, 10, 11},
      {"no offset paging", false, false, 10, std::nullopt},
      {"a page with a limit stays as it is", true, true, 10, 3},
      {"no limit worth capping", true, false, std::uint64_t(std::numeric_limits<std::int64_t>::max()), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TwoDatabases dbs;
    planner::BackendCapabilities caps;
    if (c.offset_paging) caps.paging = planner::PagingCaps{.offset = true};
    dbs.a->query = std::make_shared<const planner::BackendCapabilities>(caps);
    PlanBuilder source;
    ir::PlanId root = *source.plan.add(ir::SortNode{{}, source.scan(ref("T", "a"))});
    if (c.root_page) root = *source.plan.add(ir::PageNode{ir::OffsetPaging{source.lit(ir::Value::int64(0)), source.lit(ir::Value::int64(3))}, root});
    ir::FragmentGraph graph;
    graph.fragments.push_back(source.fragment("a", root));
    PlanBuilder consumer;
    graph.fragments.push_back(consumer.fragment("b", consumer.input(0, {{"n", backend::testing::int_type()}}), {ir::Binding::rows(0, 0)}));
    graph.root = 1;
    backend::ExecContext ctx;
    ctx.residual_rows = c.limit;
    ASSERT_TRUE(run_read_collect(graph, dbs.databases, ctx).has_value());
    ASSERT_EQ(dbs.a->runs.size(), 1u);
    EXPECT_EQ(dbs.a->runs[0].page_take, c.take);
  }
}

}  // namespace
}  // namespace vorel::exec
