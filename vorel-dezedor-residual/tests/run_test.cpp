#include <vorel/residual/run.hpp>

#include <gtest/gtest.h>

#include <vorel/residual/request.hpp>

namespace vorel::residual {
namespace {

using ir::Value;

const ir::SourceRef items{ir::SharedText("Items"), ir::SharedText("mem")};

ir::IrType int_type() { return ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)); }
ir::ColumnDecl int_column(std::string_view name) { return ir::ColumnDecl{int_type(), std::nullopt, ir::SharedText(name), 1}; }

MemTable items_table(std::vector<Row> rows) {
  MemTable table({{ir::SharedText("Id"), int_type(), std::nullopt, false}}, {ir::SharedText("Id")});
  return *MemTable::load_rows(std::move(table), rows);
}

// A producer that hands out its rows, then a trailer unless told to stop short.
class Producer final : public RowStream {
 public:
  Producer(std::vector<Row> rows, std::optional<std::uint64_t> count, bool trailer = true)
      : rows_(std::move(rows)), count_(count), trailer_(trailer) {}
  std::optional<RowItem> next() override {
    if (next_ < rows_.size()) return RowItem(rows_[next_++]);
    if (done_ || !trailer_) return std::nullopt;
    done_ = true;
    return RowItem(Trailer{count_, {}, {}});
  }

 private:
  std::vector<Row> rows_;
  std::optional<std::uint64_t> count_;
  bool trailer_;
  std::size_t next_ = 0;
  bool done_ = false;
};

std::vector<RowItem> drain(RowStream& stream) {
  std::vector<RowItem> items;
  while (auto item = stream.next()) items.push_back(std::move(*item));
  return items;
}

SharedTableMap no_tables() { return std::make_shared<const TableMap>(); }

TEST(StreamableInputs, SingleReadersOnlyAndNotBesideAJoin) {
  ir::Plan plan;
  const ir::PlanId input = *plan.add(ir::InputNode{{int_column("Id")}, 0});
  const ir::PlanId filter = *plan.add(ir::FilterNode{input, *plan.exprs().add(ir::LiteralExpr{Value::boolean(true)})});
  const ir::PlanId project =
      *plan.add(ir::ProjectNode{{{ir::SharedText("Id"), *plan.exprs().add(ir::FieldExpr{ir::FieldRef{std::nullopt, {ir::SharedText("Id")}}})}}, filter});
  EXPECT_EQ(streamable_inputs(plan, project), (std::set<std::uint32_t>{0}));

  ir::Plan joined;
  const ir::PlanId left = *joined.add(ir::InputNode{{int_column("Id")}, 0});
  const ir::PlanId right = *joined.add(ir::InputNode{{int_column("Id")}, 1});
  const ir::PlanId join = *joined.add(ir::JoinNode{ir::SharedText("l"), ir::SharedText("r"), left, right,
                                                   *joined.exprs().add(ir::LiteralExpr{Value::boolean(true)}), ir::JoinKind{}});
  EXPECT_TRUE(streamable_inputs(joined, join).empty());

  ir::Plan twice;
  const ir::PlanId a = *twice.add(ir::InputNode{{int_column("Id")}, 3});
  const ir::PlanId b = *twice.add(ir::InputNode{{int_column("Id")}, 3});
  const ir::PlanId both = *twice.add(ir::UnionNode{{a, b}});
  EXPECT_TRUE(streamable_inputs(twice, both).empty());
}

TEST(RunResidual, StreamsAnInputAndCarriesItsProducersCount) {
  ir::Plan plan;
  const ir::PlanId input = *plan.add(ir::InputNode{{int_column("Id")}, 0});
  std::vector<StreamedSource> streams;
  streams.emplace_back(std::make_unique<Producer>(std::vector<Row>{{Value::int64(1)}, {Value::int64(2)}}, 42), 0);
  auto stream = run_residual(no_tables(), plan, input, ResidualContext{ResidualLimits{}}, std::move(streams));
  ASSERT_TRUE(stream.has_value()) << stream.error().text();
  const auto items = drain(**stream);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::get<Row>(items[0]), Row{Value::int64(1)});
  EXPECT_EQ(std::get<Trailer>(items[2]).count, std::optional<std::uint64_t>(42));
  EXPECT_FALSE((*stream)->next().has_value());  // the end, for ever after
}

TEST(RunResidual, AProducerWithoutATrailerFailsTheRun) {
  ir::Plan plan;
  const ir::PlanId input = *plan.add(ir::InputNode{{int_column("Id")}, 0});
  std::vector<StreamedSource> streams;
  streams.emplace_back(std::make_unique<Producer>(std::vector<Row>{}, std::nullopt, false), 0);
  auto stream = run_residual(no_tables(), plan, input, ResidualContext{ResidualLimits{}}, std::move(streams));
  ASSERT_TRUE(stream.has_value());
  const auto items = drain(**stream);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::get<ir::ExecError>(items[0]).text(),
            "backend error: internal error at plan#0: the row stream of input#0 ended without a trailer");
}

TEST(RunResidual, RefusesWritesAndStreamsItCannotConsume) {
  ir::Plan plan;
  const ir::PlanId values = *plan.add(ir::ValuesNode{{int_column("Id")}, {}});
  const ir::PlanId insert = *plan.add(ir::InsertNode{items, {}, values, ir::Returning::full});
  TableMap tables;
  tables[items] = std::make_shared<const MemTable>(items_table({}));
  auto refused = run_residual(std::make_shared<const TableMap>(tables), plan, insert, ResidualContext{ResidualLimits{}}, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "unsupported: writes need a MemStore (MemStore::run or the Backend impl)");

  ir::Plan twice;
  const ir::PlanId a = *twice.add(ir::InputNode{{int_column("Id")}, 0});
  const ir::PlanId b = *twice.add(ir::InputNode{{int_column("Id")}, 0});
  const ir::PlanId both = *twice.add(ir::UnionNode{{a, b}});
  std::vector<StreamedSource> streams;
  streams.emplace_back(std::make_unique<Producer>(std::vector<Row>{}, 0), 0);
  auto not_streamable = run_residual(no_tables(), twice, both, ResidualContext{ResidualLimits{}}, std::move(streams));
  ASSERT_FALSE(not_streamable.has_value());
  EXPECT_EQ(not_streamable.error().text(), "internal error at plan#2: input#0 cannot be streamed into this plan");
}

TEST(RunResidualStream, GathersRowsAndTheTrailer) {
  ir::Plan plan;
  const ir::PlanId values = *plan.add(ir::ValuesNode{
      {int_column("Id")}, {{*plan.exprs().add(ir::LiteralExpr{Value::int64(7)})}, {*plan.exprs().add(ir::LiteralExpr{Value::int64(8)})}}});
  auto result = run_residual_stream(no_tables(), plan, values, ResidualContext{ResidualLimits{}});
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->rows, (std::vector<Row>{{Value::int64(7)}, {Value::int64(8)}}));

  ir::Plan empty;
  const ir::PlanId none = *empty.add(ir::ValuesNode{{int_column("Id")}, {}});
  auto nothing = run_residual_stream(no_tables(), empty, none, ResidualContext{ResidualLimits{}});
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE(nothing->rows.empty());
}

// An insert of the given ids into Items.
ir::PlanId insert_ids(ir::Plan& plan, std::vector<std::int64_t> ids) {
  ir::ValuesNode values{{int_column("Id")}, {}};
  for (const auto id : ids) values.rows.push_back({*plan.exprs().add(ir::LiteralExpr{Value::int64(id)})});
  const ir::PlanId source = *plan.add(std::move(values));
  return *plan.add(ir::InsertNode{items, {}, source, ir::Returning::full});
}

TEST(MemStoreRun, AnInsertWithoutATransactionPublishesAtOnce) {
  MemStore store;
  store.put_table(items, items_table({{Value::int64(1)}}));
  ir::Plan plan;
  const ir::PlanId insert = insert_ids(plan, {2});
  auto stream = store.run(plan, insert, ResidualRequest{});
  ASSERT_TRUE(stream.has_value()) << stream.error().text();
  const auto items_out = drain(**stream);
  ASSERT_EQ(items_out.size(), 2u);
  EXPECT_EQ(std::get<Row>(items_out[0]), Row{Value::int64(2)});
  const Trailer& trailer = std::get<Trailer>(items_out[1]);
  ASSERT_EQ(trailer.changes.size(), 1u);
  EXPECT_EQ(trailer.changes[0].inserted, (std::vector<std::vector<Value>>{{Value::int64(2)}}));
  EXPECT_EQ(store.rows(items).size(), 2u);
  EXPECT_EQ(store.snapshot()->at(items)->version(), 1u);
}

TEST(MemStoreRun, InsideATransactionNothingShowsUntilCommitAndTheFirstCommitterWins) {
  MemStore store;
  store.put_table(items, items_table({}));
  MemTransaction tx = store.begin();
  ir::Plan plan;
  const ir::PlanId insert = insert_ids(plan, {5});
  ASSERT_TRUE(store.run(plan, insert, ResidualRequest{}, &tx).has_value());
  EXPECT_TRUE(store.rows(items).empty());
  EXPECT_TRUE(tx.write_set().contains(items));

  // Another writer commits first (a run of its own), so this transaction's commit is refused.
  ir::Plan other;
  ASSERT_TRUE(store.run(other, insert_ids(other, {6}), ResidualRequest{}).has_value());
  auto committed = tx.commit();
  ASSERT_FALSE(committed.has_value());
  EXPECT_EQ(committed.error().to_exec_error().text(),
            "serialization failure: Items@mem was changed by another transaction since this one began");
  EXPECT_EQ(store.rows(items), (std::vector<Row>{{Value::int64(6)}}));
}

TEST(MemStoreRun, AFailedWriteLeavesTheStoreAsItWas) {
  MemStore store;
  store.put_table(items, items_table({{Value::int64(1)}}));
  ir::Plan plan;
  auto stream = store.run(plan, insert_ids(plan, {2, 1}), ResidualRequest{});
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().text(), "conflict: Items@mem already has a row with key (1)");
  EXPECT_EQ(store.rows(items).size(), 1u);
  EXPECT_EQ(store.snapshot()->at(items)->version(), 0u);
}

TEST(MemStoreRun, ReadsScanTheSnapshotAndJoinTheReadSet) {
  MemStore store;
  store.put_table(items, items_table({{Value::int64(1)}, {Value::int64(2)}}));
  ir::Plan plan;
  const ir::PlanId scan = *plan.add(ir::ScanNode{items});
  MemTransaction tx = store.begin();
  auto stream = store.run(plan, scan, ResidualRequest{}, &tx);
  ASSERT_TRUE(stream.has_value()) << stream.error().text();
  EXPECT_EQ(drain(**stream).size(), 3u);
  EXPECT_TRUE(tx.read_set().contains(items));

  MemStore elsewhere;
  MemTransaction foreign = elsewhere.begin();
  auto refused = store.run(plan, scan, ResidualRequest{}, &foreign);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "unsupported: a transaction from another backend");
}

}  // namespace
}  // namespace vorel::residual

#include <vorel/residual/residual_backend.hpp>

namespace vorel::residual {
namespace {

TEST(ResidualBackend, RunsAndTransactionsShareItsOneStore) {
  EXPECT_EQ(ResidualBackend::name(), ir::SharedText("residual"));
  ResidualBackend backend;
  backend.store().put_table(items, items_table({}));
  MemTransaction tx = backend.begin(7);
  EXPECT_EQ(tx.mode(), 7);
  ir::Plan plan;
  ASSERT_TRUE(backend.run(plan, insert_ids(plan, {1}), ResidualRequest{}, &tx).has_value());
  EXPECT_TRUE(backend.store().rows(items).empty());
  ASSERT_TRUE(tx.commit().has_value());
  EXPECT_EQ(backend.store().rows(items).size(), 1u);
}

}  // namespace
}  // namespace vorel::residual

namespace vorel::residual {
namespace {

TEST(RunResidual, AStreamedInputReadOnlyInPartIsDrainedForItsCount) {
  ir::Plan plan;
  const ir::PlanId input = *plan.add(ir::InputNode{{int_column("Id")}, 0});
  const ir::ExprId skip = *plan.exprs().add(ir::LiteralExpr{Value::int64(0)});
  const ir::ExprId take = *plan.exprs().add(ir::LiteralExpr{Value::int64(1)});
  const ir::PlanId page = *plan.add(ir::PageNode{ir::OffsetPaging{skip, take}, input});
  auto producer = std::make_unique<Producer>(std::vector<Row>{{Value::int64(1)}, {Value::int64(2)}, {Value::int64(3)}}, 3);
  std::vector<StreamedSource> streams;
  streams.emplace_back(std::move(producer), 0);
  auto stream = run_residual(no_tables(), plan, page, ResidualContext{ResidualLimits{}}, std::move(streams));
  ASSERT_TRUE(stream.has_value()) << stream.error().text();
  auto first = (*stream)->next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::get<Row>(*first), Row{Value::int64(1)});
  auto trailer = (*stream)->next();
  ASSERT_TRUE(trailer.has_value());
  ASSERT_TRUE(std::holds_alternative<Trailer>(*trailer)) << std::get<ir::ExecError>(*trailer).text();
  EXPECT_EQ(std::get<Trailer>(*trailer).count, std::optional<std::uint64_t>(3));
}

}  // namespace
}  // namespace vorel::residual
