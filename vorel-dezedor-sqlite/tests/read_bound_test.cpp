// The bound on read workers under a thread that reads two streams at once: the first read's
// worker waits for its rows to be taken while the thread waits for the second read. Its own
// process, so the bound can be set before the first read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <vorel/backend/backend.hpp>
#include <vorel/catalog/edm_type.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/sql/read_workers.hpp>
#include <vorel/sqlite/provider.hpp>

#include "plan_builder.hpp"
#include "temp_dir.hpp"

namespace vorel::sqlite {
namespace {

using backend::testing::PlanBuilder;
using backend::testing::ref;
using catalog::EdmKind;
using catalog::EdmType;
using namespace std::chrono_literals;

ir::Fragment first_items(std::int64_t n) {
  PlanBuilder b;
  const ir::PlanId scan = b.scan(ref("Items", "shop"));
  const ir::ExprId le =
      *b.plan.exprs().add(ir::CompareExpr{ir::CompareOp::le, b.field("Id"), b.lit(ir::Value::int64(n)), std::nullopt});
  const ir::PlanId filter = *b.plan.add(ir::FilterNode{scan, le});
  const ir::PlanId sort = *b.plan.add(
      ir::SortNode{{ir::SortKey{std::nullopt, b.field("Id"), ir::SortDirection::asc, ir::NullsOrder::first}}, filter});
  return b.fragment("shop", sort);
}

// Counts the rows of a stream to its end; -1 when it ends with an error.
long rows_to_end(residual::RowStream& stream) {
  long rows = 0;
  while (auto item = stream.next()) {
    if (std::holds_alternative<residual::Row>(*item)) ++rows;
    else if (std::holds_alternative<ir::ExecError>(*item)) return -1;
  }
  return rows;
}

TEST(ReadWorkerBound, AThreadHoldingARunningReadGetsItsNextReadRunWhenEveryWorkerIsBusy) {
  sql::ReaderRegistry::configure(sql::ReaderSettings{.max_workers = 1});
  testing::TempDir dir;
  ::setenv("VDE_SQLITE_READ_BOUND_TEST", dir.file("shop.db").c_str(), 1);
  config::DatabaseSection section;
  section.kind = "sqlite";
  section.url_env = "VDE_SQLITE_READ_BOUND_TEST";
  section.setup = config::Setup::recreate;
  section.pool.max = 3;
  backend::TableLayout table;
  table.name = "Items";
  backend::ColumnLayout id;
  id.property = id.name = "Id";
  id.type = EdmType::of(EdmKind::int64);
  id.nullable = false;
  table.columns = {id};
  table.primary_key = {"Id"};
  backend::TableSeed seeds;
  for (std::int64_t n = 1; n <= 2000; ++n) seeds[table.key()].push_back({ir::Value::int64(n)});
  backend::OpenRequest request{.database = "shop", .section = &section, .tables = std::span(&table, 1), .seeds = &seeds};
  auto opened = make_sqlite_provider()->open(request);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  const backend::SetBinding sets[] = {{ref("Items", "shop"), "Items"}};
  auto bound = (*opened)->bind(sets);
  ASSERT_TRUE(bound.has_value()) << bound.error();
  const std::shared_ptr<const backend::Backend> items = *bound;

  // One thread: the first read takes the only worker and fills its channel, the second read is
  // read to its end before the first goes on.
  std::promise<std::pair<long, long>> outcome;
  auto answered = outcome.get_future();
  std::thread reader([&, items] {
    backend::ExecContext ctx;
    auto first = items->run(first_items(2000), {}, ctx, nullptr);
    if (!first || !(*first)->next()) return outcome.set_value({-2, -2});
    auto second = items->run(first_items(10), {}, ctx, nullptr);
    if (!second) return outcome.set_value({-2, -2});
    const long second_rows = rows_to_end(**second);
    const long first_rows = rows_to_end(**first) + 1;
    outcome.set_value({first_rows, second_rows});
  });
  if (answered.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "the second read never ran: it waits behind the worker its own first read holds";
    std::fflush(stdout);
    std::_Exit(1);  // the reader cannot be woken; leaving is the only way out
  }
  reader.join();
  const auto [first_rows, second_rows] = answered.get();
  EXPECT_EQ(second_rows, 10);
  EXPECT_EQ(first_rows, 2000);
}

}  // namespace
}  // namespace vorel::sqlite
