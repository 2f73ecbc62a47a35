// A SQLite database bound to a service's sets, run through the shared fragment runner: where
// fragments run, how their rows come back, and that every way out returns the connection.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/exec/batch.hpp>
#include <vorel/exec/service_backends.hpp>
#include <vorel/sql/read_workers.hpp>
#include <vorel/sql/session.hpp>
#include <vorel/sqlite/instance.hpp>
#include <vorel/sqlite/provider.hpp>
#include <vorel/sqlite/session.hpp>

#include "plan_builder.hpp"
#include "session/streams.hpp"
#include "temp_dir.hpp"

namespace vorel::sqlite {
namespace {

using backend::testing::PlanBuilder;
using backend::testing::ref;
using catalog::EdmKind;
using catalog::EdmType;
using namespace std::chrono_literals;

backend::ColumnLayout column(std::string name, EdmType type, bool nullable = true) {
  backend::ColumnLayout c;
  c.property = name;
  c.name = std::move(name);
  c.type = type;
  c.nullable = nullable;
  return c;
}

ir::IrType int64() { return ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)); }
ir::IrType text() { return ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)); }

// Waits until `done` holds, for at most two seconds.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

struct Drained {
  std::vector<residual::Row> rows;
  std::optional<residual::Trailer> trailer;
  std::optional<ir::ExecError> error;
  std::size_t items_after_end = 0;
};

Drained drain(residual::RowStream& stream) {
  Drained out;
  while (auto item = stream.next()) {
    if (out.trailer || out.error) ++out.items_after_end;
    if (auto* row = std::get_if<residual::Row>(&*item)) out.rows.push_back(std::move(*row));
    else if (auto* trailer = std::get_if<residual::Trailer>(&*item)) out.trailer = std::move(*trailer);
    else out.error = std::get<ir::ExecError>(std::move(*item));
  }
  return out;
}

// Items(Id, Name, Qty) with 200 rows, served as the set "Items" of database "shop".
class SqliteSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VDE_SQLITE_SESSION_TEST", dir_.file("shop.db").c_str(), 1);
    section_.kind = "sqlite";
    section_.url_env = "VDE_SQLITE_SESSION_TEST";
    section_.setup = config::Setup::recreate;
    section_.pool.max = 3;
    section_.pool.checkout_timeout = config::ConfigDuration{0, 300'000'000};
    table_.name = "Items";
    table_.columns = {column("Id", EdmType::of(EdmKind::int64), false), column("Name", EdmType::of(EdmKind::string)),
                      column("Qty", EdmType::of(EdmKind::int64))};
    table_.primary_key = {"Id"};
    backend::TableSeed seeds;
    for (std::int64_t id = 1; id <= 200; ++id) {
      seeds[table_.key()].push_back(
          {ir::Value::int64(id), ir::Value::string("item " + std::to_string(id)), ir::Value::int64(id % 7)});
    }
    backend::OpenRequest request{.database = "shop", .section = &section_, .tables = std::span(&table_, 1), .seeds = &seeds};
    auto opened = make_sqlite_provider()->open(request);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    database_ = std::move(*opened);
    const backend::SetBinding sets[] = {{ref("Items", "shop"), "Items"}};
    auto bound = database_->bind(sets);
    ASSERT_TRUE(bound.has_value()) << bound.error();
    backend_ = std::move(*bound);
  }

  [[nodiscard]] std::uint32_t in_use() const { return database_->pool_status().in_use; }

  // Id <= n, in key order.
  ir::Fragment first_items(std::int64_t n) {
    PlanBuilder b;
    const ir::PlanId scan = b.scan(ref("Items", "shop"));
    const ir::ExprId le = *b.plan.exprs().add(
        ir::CompareExpr{ir::CompareOp::le, b.field("Id"), b.lit(ir::Value::int64(n)), std::nullopt});
    const ir::PlanId filter = *b.plan.add(ir::FilterNode{scan, le});
    const ir::PlanId sort = *b.plan.add(
        ir::SortNode{{ir::SortKey{std::nullopt, b.field("Id"), ir::SortDirection::asc, ir::NullsOrder::first}}, filter});
    return b.fragment("shop", sort);
  }

  ir::Fragment insert_items(std::vector<std::int64_t> ids) {
    PlanBuilder b;
    std::vector<residual::Row> rows;
    for (std::int64_t id : ids) rows.push_back({ir::Value::int64(id), ir::Value::string("new"), ir::Value::int64(0)});
    const ir::PlanId values = b.values({{"Id", int64()}, {"Name", text()}, {"Qty", int64()}}, std::move(rows));
    return b.fragment("shop", b.insert(ref("Items", "shop"), values));
  }

  std::size_t count_items(backend::Transaction* transaction = nullptr) {
    auto stream = backend_->run(first_items(1'000'000), {}, ctx_, transaction);
    EXPECT_TRUE(stream.has_value()) << (stream ? "" : stream.error().text());
    if (!stream) return 0;
    const Drained drained = drain(**stream);
    EXPECT_FALSE(drained.error) << drained.error->text();
    return drained.rows.size();
  }

  testing::TempDir dir_;
  config::DatabaseSection section_;
  backend::TableLayout table_;
  std::shared_ptr<backend::OpenedDatabase> database_;
  std::shared_ptr<const backend::Backend> backend_;
  backend::ExecContext ctx_;
};

TEST_F(SqliteSession, PlainReadsStreamTheirRowsThenOneTrailerAndGiveTheConnectionBack) {
  for (const std::int64_t n : {0, 1, 64, 130, 200}) {
    SCOPED_TRACE(n);
    auto stream = backend_->run(first_items(n), {}, ctx_, nullptr);
    ASSERT_TRUE(stream.has_value()) << stream.error().text();
    const Drained drained = drain(**stream);
    ASSERT_FALSE(drained.error) << drained.error->text();
    ASSERT_TRUE(drained.trailer);
    EXPECT_EQ(drained.items_after_end, 0u);
    ASSERT_EQ(drained.rows.size(), std::size_t(n));
    for (std::size_t i = 0; i < drained.rows.size(); ++i) {
      EXPECT_EQ(drained.rows[i].at(0), ir::Value::int64(std::int64_t(i) + 1));
      EXPECT_EQ(drained.rows[i].at(1), ir::Value::string("item " + std::to_string(i + 1)));
    }
    EXPECT_EQ(in_use(), 0u);
  }
}

TEST_F(SqliteSession, AWorkerSendsBatchesOf64AndEndsTheLastWithTheTrailer) {
  const auto* sql_backend = dynamic_cast<const sql::SqlBackend*>(backend_.get());
  ASSERT_NE(sql_backend, nullptr);
  struct Case {
    std::int64_t rows;
    std::vector<std::size_t> batches;
  } cases[] = {{10, {11}}, {64, {64, 1}}, {130, {64, 64, 3}}, {200, {64, 64, 64, 9}}, {0, {1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    auto connection = sql_backend->session()->source->checkout(ctx_);
    ASSERT_TRUE(connection.has_value());
    auto channel = std::make_shared<sql::BatchChannel>(16);  // room for every batch: the job runs here
    const ir::Fragment fragment = first_items(c.rows);
    sql::run_read_job(sql::ReadJob{.session = sql_backend->session(),
                                   .fragment = fragment,
                                   .inputs = {},
                                   .ctx = ctx_,
                                   .connection = std::move(*connection),
                                   .error_context = sql::read_error_context(fragment),
                                   .channel = channel});
    EXPECT_EQ(in_use(), 0u);
    std::vector<std::size_t> sizes;
    bool last_is_trailer = false;
    while (auto batch = channel->receive()) {
      sizes.push_back(batch->size());
      last_is_trailer = std::holds_alternative<residual::Trailer>(batch->back());
    }
    EXPECT_EQ(sizes, c.batches);
    EXPECT_TRUE(last_is_trailer);
  }
}

TEST_F(SqliteSession, AReadThatFailsMidwayDeliversTheRowsBeforeTheFailureThenTheError) {
  auto instance = SqliteInstance::find(dir_.file("shop.db"), false);
  ASSERT_NE(instance, nullptr);
  {
    auto connection = instance->checkout();
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE((*connection)->run_script("UPDATE \"Items\" SET \"Name\" = CAST(x'ff' AS TEXT) WHERE \"Id\" = 100").has_value());
  }
  auto stream = backend_->run(first_items(200), {}, ctx_, nullptr);
  ASSERT_TRUE(stream.has_value());
  const Drained drained = drain(**stream);
  EXPECT_EQ(drained.rows.size(), 99u);
  ASSERT_TRUE(drained.error.has_value());
  EXPECT_NE(drained.error->text().find("is not valid UTF-8"), std::string::npos) << drained.error->text();
  EXPECT_FALSE(drained.trailer.has_value());
  EXPECT_EQ(drained.items_after_end, 0u);
  EXPECT_TRUE(eventually([&] { return in_use() == 0; }));
}

TEST_F(SqliteSession, AnIdleWorkerIsReusedForTheNextRead) {
  ASSERT_EQ(count_items(), 200u);
  auto& readers = sql::ReaderRegistry::process();
  ASSERT_TRUE(eventually([&] { return readers.counts().idle >= 1; }));
  const std::uint64_t started = readers.counts().started;
  EXPECT_EQ(count_items(), 200u);
  EXPECT_EQ(readers.counts().started, started);
}

TEST_F(SqliteSession, AConsumerThatStopsEarlyLetsTheConnectionGoBack) {
  auto stream = backend_->run(first_items(200), {}, ctx_, nullptr);
  ASSERT_TRUE(stream.has_value());
  auto first = (*stream)->next();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(std::holds_alternative<residual::Row>(*first));
  stream->reset();
  EXPECT_TRUE(eventually([&] { return in_use() == 0; }));
}

TEST_F(SqliteSession, ALockedReadOutsideATransactionIsRefusedWithoutTakingAConnection) {
  backend::ExecContext locked = ctx_;
  locked.lock.form = backend::LockRequest::Form::first;
  auto stream = backend_->run(first_items(3), {}, locked, nullptr);
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().text(), "unsupported: a locked read runs inside a transaction");
  EXPECT_EQ(in_use(), 0u);
  // Inside a transaction the same read runs on the transaction's connection.
  auto transaction = backend_->begin(ctx_, std::nullopt);
  ASSERT_TRUE(transaction.has_value()) << transaction.error().text();
  auto inside = backend_->run(first_items(3), {}, locked, transaction->get());
  ASSERT_TRUE(inside.has_value()) << inside.error().text();
  EXPECT_EQ(drain(**inside).rows.size(), 3u);
  EXPECT_EQ(in_use(), 1u);
  // A locked read of one row by its whole key records the row it pins with the transaction.
  auto* own = dynamic_cast<sql::SqlTransaction*>(transaction->get());
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->locked_rows().empty());
  PlanBuilder b;
  const ir::Fragment by_key = b.fragment("shop", b.filter_eq(b.scan(ref("Items", "shop")), "Id", ir::Value::int64(5)));
  auto keyed = backend_->run(by_key, {}, locked, transaction->get());
  ASSERT_TRUE(keyed.has_value()) << keyed.error().text();
  EXPECT_EQ(drain(**keyed).rows.size(), 1u);
  ASSERT_EQ(own->locked_rows().size(), 1u);
  EXPECT_EQ(own->locked_rows()[0].key, (std::vector<ir::Value>{ir::Value::int64(5)}));
  ASSERT_TRUE((*transaction)->commit().has_value());
  EXPECT_EQ(in_use(), 0u);
}

class ForeignTransaction final : public backend::Transaction {
 public:
  std::expected<void, ir::ExecError> commit() override { return {}; }
  std::expected<void, ir::ExecError> rollback() override { return {}; }
};

TEST_F(SqliteSession, TransactionsOfAnotherBackendOrAlreadyEndedAreRefused) {
  ForeignTransaction foreign;
  auto refused = backend_->run(first_items(3), {}, ctx_, &foreign);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "internal error: a transaction of another backend");

  // The same kind of transaction from another database is another backend's too.
  testing::TempDir other_dir;
  ::setenv("VDE_SQLITE_SESSION_OTHER", other_dir.file("other.db").c_str(), 1);
  config::DatabaseSection other_section = section_;
  other_section.url_env = "VDE_SQLITE_SESSION_OTHER";
  backend::OpenRequest request{.database = "other", .section = &other_section, .tables = std::span(&table_, 1)};
  auto other = make_sqlite_provider()->open(request);
  ASSERT_TRUE(other.has_value()) << other.error();
  const backend::SetBinding sets[] = {{ref("Items", "other"), "Items"}};
  auto other_backend = (*other)->bind(sets);
  ASSERT_TRUE(other_backend.has_value());
  auto other_transaction = (*other_backend)->begin(ctx_, std::nullopt);
  ASSERT_TRUE(other_transaction.has_value());
  refused = backend_->run(first_items(3), {}, ctx_, other_transaction->get());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "internal error: a transaction of another backend");

  auto ended = backend_->begin(ctx_, std::nullopt);
  ASSERT_TRUE(ended.has_value());
  ASSERT_TRUE((*ended)->rollback().has_value());
  refused = backend_->run(first_items(3), {}, ctx_, ended->get());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "internal error: the transaction has ended");
}

TEST_F(SqliteSession, AWriteOutsideATransactionCommitsOrRollsBackBeforeItReturns) {
  auto inserted = backend_->run(insert_items({201, 202}), {}, ctx_, nullptr);
  ASSERT_TRUE(inserted.has_value()) << inserted.error().text();
  EXPECT_EQ(in_use(), 0u);  // committed and given back before the rows are read
  const Drained drained = drain(**inserted);
  ASSERT_FALSE(drained.error) << drained.error->text();
  EXPECT_EQ(drained.rows.size(), 2u);
  ASSERT_TRUE(drained.trailer);
  ASSERT_EQ(drained.trailer->changes.size(), 1u);
  EXPECT_EQ(drained.trailer->changes[0].target.set.view(), "Items");
  EXPECT_EQ(drained.trailer->changes[0].inserted,
            (std::vector<std::vector<ir::Value>>{{ir::Value::int64(201)}, {ir::Value::int64(202)}}));
  EXPECT_EQ(count_items(), 202u);

  // 203 is new but 5 exists: the statement fails and 203 is not kept either.
  auto refused = backend_->run(insert_items({203, 5}), {}, ctx_, nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "conflict: a record with this key or unique value already exists");
  EXPECT_EQ(in_use(), 0u);
  EXPECT_EQ(count_items(), 202u);
}

TEST_F(SqliteSession, AUnitTransactionSeesItsOwnWritesUntilItEnds) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    auto transaction = backend_->begin(ctx_, backend::IsolationLevel::serializable);
    ASSERT_TRUE(transaction.has_value()) << transaction.error().text();
    auto inserted = backend_->run(insert_items({300}), {}, ctx_, transaction->get());
    ASSERT_TRUE(inserted.has_value()) << inserted.error().text();
    EXPECT_EQ(count_items(transaction->get()), 201u);
    // A plain read beside the open write sees the committed state and is not held up.
    EXPECT_EQ(count_items(), 200u);
    ASSERT_TRUE((commit ? (*transaction)->commit() : (*transaction)->rollback()).has_value());
    EXPECT_EQ(count_items(), commit ? 201u : 200u);
    EXPECT_EQ(in_use(), 0u);
  }
  // Dropping a transaction that was never ended rolls it back.
  {
    auto transaction = backend_->begin(ctx_, std::nullopt);
    ASSERT_TRUE(transaction.has_value());
    ASSERT_TRUE(backend_->run(insert_items({400}), {}, ctx_, transaction->get()).has_value());
  }
  EXPECT_EQ(count_items(), 201u);
  EXPECT_EQ(in_use(), 0u);
}

TEST_F(SqliteSession, AFragmentThatChecksRowsAnswersOnlyWithItsTrailerOrTheFailures) {
  // Every item with Id <= n must have Qty < limit (Qty is Id mod 7).
  auto check = [&](std::int64_t n, std::int64_t limit) {
    PlanBuilder b;
    const ir::PlanId scan = b.scan(ref("Items", "shop"));
    const ir::ExprId le = *b.plan.exprs().add(
        ir::CompareExpr{ir::CompareOp::le, b.field("Id"), b.lit(ir::Value::int64(n)), std::nullopt});
    const ir::PlanId filter = *b.plan.add(ir::FilterNode{scan, le});
    const ir::ExprId below = *b.plan.exprs().add(
        ir::CompareExpr{ir::CompareOp::lt, b.field("Qty"), b.lit(ir::Value::int64(limit)), std::nullopt});
    ir::CheckRule rule{.name = ir::SharedText("small"), .code = ir::SharedText("TooMany"), .params = {}, .target = std::nullopt,
                       .message = ir::SharedText("too many"), .when = below, .kind = ir::CheckKind::invalid};
    const ir::PlanId checked = *b.plan.add(ir::CheckNode{b.field("Id"), {std::move(rule)}, filter});
    return b.fragment("shop", checked);
  };
  auto held = backend_->run(check(6, 7), {}, ctx_, nullptr);
  ASSERT_TRUE(held.has_value()) << held.error().text();
  const Drained drained = drain(**held);
  EXPECT_TRUE(drained.rows.empty());
  ASSERT_TRUE(drained.trailer.has_value());
  EXPECT_FALSE(drained.trailer->count.has_value());

  // Ids 5 and 6 have Qty 5 and 6.
  auto broken = backend_->run(check(6, 5), {}, ctx_, nullptr);
  ASSERT_FALSE(broken.has_value());
  const auto* failed = broken.error().get_if<ir::ExecError::CheckFailed>();
  ASSERT_NE(failed, nullptr) << broken.error().text();
  ASSERT_EQ(failed->failure->details.size(), 2u);
  EXPECT_EQ(failed->failure->details[0].row, std::optional<std::int64_t>(5));
  EXPECT_EQ(failed->failure->details[1].row, std::optional<std::int64_t>(6));
  EXPECT_EQ(in_use(), 0u);
}

TEST_F(SqliteSession, AnAtomicGroupRunsMemberByMemberInOneTransactionAndLeavesNothingWhenOneFails) {
  exec::ServiceBackends lookup;
  lookup.add("shop", backend_);
  auto group_of = [&](std::vector<std::vector<std::int64_t>> members) {
    backend::AtomicGroup group;
    group.backend = ir::SharedText("shop");
    for (auto& ids : members) {
      backend::BatchOp op;
      op.graph.fragments.push_back(insert_items(std::move(ids)));
      group.operations.push_back(std::move(op));
    }
    return group;
  };
  const backend::BatchOutcome done = exec::run_atomic_group(lookup, group_of({{500}, {501, 502}}), ctx_);
  EXPECT_FALSE(done.error.has_value()) << done.error->text();
  EXPECT_TRUE(done.committed);
  ASSERT_EQ(done.results.size(), 2u);
  EXPECT_EQ(done.results[1].output()->rows.size(), 2u);
  EXPECT_EQ(count_items(), 203u);

  // The second member breaks the key: the first member's row goes with the rollback.
  const backend::BatchOutcome refused = exec::run_atomic_group(lookup, group_of({{600}, {601, 5}}), ctx_);
  EXPECT_FALSE(refused.committed);
  ASSERT_EQ(refused.results.size(), 2u);
  ASSERT_NE(refused.results[1].failure(), nullptr);
  EXPECT_EQ(refused.results[1].failure()->text(), "conflict: a record with this key or unique value already exists");
  EXPECT_EQ(count_items(), 203u);
  EXPECT_EQ(in_use(), 0u);
}

TEST_F(SqliteSession, IsolationLevelsSqliteCannotGiveAreRefusedWithoutTakingAConnection) {
  using L = backend::IsolationLevel;
  for (const L level : {L::none, L::read_uncommitted, L::read_committed, L::snapshot}) {
    auto refused = backend_->begin(ctx_, level);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "unsupported: SQLite supports snapshot reads and serializable writes");
    EXPECT_EQ(in_use(), 0u);
  }
  for (const L level : {L::repeatable_read, L::serializable}) {
    auto begun = backend_->begin(ctx_, level);
    ASSERT_TRUE(begun.has_value()) << begun.error().text();
    ASSERT_TRUE((*begun)->commit().has_value());
  }
}

TEST_F(SqliteSession, ASecondWriterWaitsForTheFirstAndGivesUpAfterTheCheckoutTimeout) {
  auto first = backend_->begin(ctx_, std::nullopt);
  ASSERT_TRUE(first.has_value());
  const auto start = std::chrono::steady_clock::now();
  auto second = backend_->begin(ctx_, std::nullopt);
  ASSERT_FALSE(second.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_EQ(second.error().text(), "the database is busy: all 1 connections of its pool are in use");
  EXPECT_EQ(in_use(), 1u);

  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    (void)(*first)->commit();
  });
  auto third = backend_->begin(ctx_, std::nullopt);
  releaser.join();
  ASSERT_TRUE(third.has_value()) << third.error().text();
  ASSERT_TRUE((*third)->commit().has_value());
}

TEST_F(SqliteSession, AFailedCommitKeepsTheWriterLockUntilTheConnectionGoesBack) {
  auto instance = SqliteInstance::find(dir_.file("shop.db"), false);
  ASSERT_NE(instance, nullptr);
  {
    auto connection = instance->checkout();
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE((*connection)
                    ->run_script("CREATE TABLE parent (id INTEGER PRIMARY KEY); CREATE TABLE child (id INTEGER PRIMARY KEY, "
                                 "parent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)")
                    .has_value());
  }
  const auto* sql_backend = dynamic_cast<const sql::SqlBackend*>(backend_.get());
  ASSERT_NE(sql_backend, nullptr);
  const sql::ConnectionSource& source = *sql_backend->session()->source;
  {
    auto writer = source.checkout(ctx_);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE((*writer)->begin_write(std::nullopt).has_value());
    ASSERT_TRUE((*writer)->execute(sql::BoundStatement{"INSERT INTO child VALUES (1, 42)", {}, false}).has_value());
    auto committed = (*writer)->commit();
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error().text(),
              "conflict: the request refers to a record that does not exist, or removes one that others refer to");
    // Still open: another writer waits out its limit.
    auto second = backend_->begin(ctx_, std::nullopt);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().text(), "the database is busy: all 1 connections of its pool are in use");
  }
  // The connection went back rolled back: the lock is free and nothing was kept.
  auto third = backend_->begin(ctx_, std::nullopt);
  ASSERT_TRUE(third.has_value()) << third.error().text();
  ASSERT_TRUE((*third)->rollback().has_value());
  auto check = instance->checkout();
  ASSERT_TRUE(check.has_value());
  std::vector<ir::Value> counts;
  ASSERT_TRUE((*check)
                  ->query(sql::BoundStatement{"SELECT count(*) FROM child", {}, false}, std::vector<ir::IrType>{int64()},
                          [&](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
                            counts.push_back(row.at(0));
                            return {};
                          })
                  .has_value());
  EXPECT_EQ(counts, std::vector<ir::Value>{ir::Value::int64(0)});
}

TEST_F(SqliteSession, EachStatementRunsUnderTheRequestsStatementTimeLimit) {
  const auto* sql_backend = dynamic_cast<const sql::SqlBackend*>(backend_.get());
  ASSERT_NE(sql_backend, nullptr);
  const sql::BoundStatement slow{
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) SELECT count(*) FROM n", {}, false};
  const std::vector<ir::IrType> types{int64()};
  const sql::RowSink ignore = [](std::vector<ir::Value>&&) -> std::expected<void, ir::ExecError> { return {}; };
  backend::ExecContext hurried = ctx_;
  hurried.time_budget = 20ms;
  auto connection = sql_backend->session()->source->checkout(hurried);
  ASSERT_TRUE(connection.has_value());
  const auto start = std::chrono::steady_clock::now();
  auto ran = (*connection)->query(slow, types, ignore);
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().text(), "statement timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // A quick statement on the same connection gets the whole limit again.
  auto quick = (*connection)->query(sql::BoundStatement{"SELECT 1", {}, false}, types, ignore);
  EXPECT_TRUE(quick.has_value());
  connection->reset();

  // A streamed read that overruns the limit ends its stream with the time-out.
  hurried.time_budget = 1ns;
  auto stream = backend_->run(first_items(200), {}, hurried, nullptr);
  ASSERT_TRUE(stream.has_value());
  const Drained drained = drain(**stream);
  ASSERT_TRUE(drained.error.has_value());
  EXPECT_EQ(drained.error->text(), "statement timed out");
  EXPECT_FALSE(drained.trailer.has_value());
  EXPECT_TRUE(eventually([&] { return in_use() == 0; }));
}

TEST_F(SqliteSession, ReadsRunBesideAWriterAndSeeOnlyCommittedRows) {
  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {  // with the writer, as many connections as the pool holds
    readers.emplace_back([&] {
      while (writing.load()) {
        auto stream = backend_->run(first_items(1'000'000), {}, ctx_, nullptr);
        if (!stream) {
          ++failures;
          continue;
        }
        const Drained drained = drain(**stream);
        // Each read sees one committed state: the 200 seeded rows plus whole batches of 10.
        if (drained.error || !drained.trailer || (drained.rows.size() - 200) % 10 != 0) ++failures;
        ++reads;
      }
    });
  }
  for (std::int64_t batch = 0; batch < 5; ++batch) {
    auto transaction = backend_->begin(ctx_, std::nullopt);
    ASSERT_TRUE(transaction.has_value()) << transaction.error().text();
    std::vector<std::int64_t> ids;
    for (std::int64_t i = 0; i < 10; ++i) ids.push_back(1000 + batch * 10 + i);
    for (std::int64_t id : ids) {
      ASSERT_TRUE(backend_->run(insert_items({id}), {}, ctx_, transaction->get()).has_value());
    }
    std::this_thread::sleep_for(5ms);
    ASSERT_TRUE((*transaction)->commit().has_value());
  }
  writing = false;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(count_items(), 250u);
  EXPECT_EQ(in_use(), 0u);
}

TEST_F(SqliteSession, TablesDeclareTheirCapabilitiesAndSerializableGroups) {
  const auto facts = backend_->table_facts(ref("Items", "shop"));
  ASSERT_NE(facts->query, nullptr);
  ASSERT_TRUE(facts->transactions.has_value());
  EXPECT_EQ(facts->transactions->isolation, backend::IsolationLevel::serializable);
  EXPECT_TRUE(facts->query->filter.has_value());
  EXPECT_EQ(backend_->capabilities(ref("Items", "shop")), facts->query);
  // The same facts object answers every call; an unknown set has none.
  EXPECT_EQ(backend_->table_facts(ref("Items", "shop")), facts);
  for (const auto& unknown : {ref("Nope", "shop"), ref("Items", "elsewhere")}) {
    EXPECT_EQ(backend_->table_facts(unknown)->query, nullptr);
    EXPECT_FALSE(backend_->capabilities(unknown)->filter.has_value());
  }
}

TEST_F(SqliteSession, DatabaseErrorsNameTheDatabaseAndTheOperationAndTheSetOnlyForItsOwnTable) {
  const auto* sql_backend = dynamic_cast<const sql::SqlBackend*>(backend_.get());
  ASSERT_NE(sql_backend, nullptr);
  const sql::ReadErrorContext context = sql::read_error_context(insert_items({1}));
  EXPECT_EQ(context.backend.view(), "shop");
  ASSERT_TRUE(context.source.has_value());
  EXPECT_EQ(context.source->view(), "Items");
  EXPECT_EQ(context.operation, ir::DbStatement::insert);
  struct Case {
    std::optional<std::string> schema;
    std::optional<std::string> table;
    std::optional<std::string> entity_set;
  } cases[] = {
      {"main", "Items", "Items"},
      {"main", "Other", std::nullopt},
      {std::nullopt, "Items", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ir::DbFailure failure;
    failure.message = ir::SharedText("refused");
    failure.entity_set = ir::SharedText("Stale");  // never kept: only the table decides
    if (c.schema) failure.schema = ir::SharedText(*c.schema);
    if (c.table) failure.table = ir::SharedText(*c.table);
    const ir::ExecError named = sql::fragment_error(*sql_backend->session(), ir::ExecError::database(failure), context);
    const auto* database = named.get_if<ir::ExecError::Database>();
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->failure->backend, std::optional(ir::SharedText("shop")));
    EXPECT_EQ(database->failure->statement, ir::DbStatement::insert);
    EXPECT_EQ(database->failure->entity_set ? std::optional(std::string(database->failure->entity_set->view())) : std::nullopt,
              c.entity_set);
  }

  // A table gone from under the service fails the streamed read as a database error.
  auto instance = SqliteInstance::find(dir_.file("shop.db"), false);
  ASSERT_NE(instance, nullptr);
  {
    auto connection = instance->checkout();
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE((*connection)->run_script("DROP TABLE \"Items\"").has_value());
  }
  auto stream = backend_->run(first_items(3), {}, ctx_, nullptr);
  ASSERT_TRUE(stream.has_value());
  const Drained drained = drain(**stream);
  ASSERT_TRUE(drained.error.has_value());
  const auto* database = drained.error->get_if<ir::ExecError::Database>();
  ASSERT_NE(database, nullptr) << drained.error->text();
  EXPECT_EQ(database->failure->backend, std::optional(ir::SharedText("shop")));
  EXPECT_EQ(database->failure->statement, ir::DbStatement::select);
  EXPECT_NE(drained.error->text().find("no such table"), std::string::npos) << drained.error->text();
}

TEST_F(SqliteSession, BindingASetWithoutATableIsRefused) {
  const backend::SetBinding sets[] = {{ref("Items", "shop"), "Items"}, {ref("Ghosts", "shop"), "ghosts"}};
  auto bound = database_->bind(sets);
  ASSERT_FALSE(bound.has_value());
  EXPECT_EQ(bound.error(), "entity set `Ghosts`: no table `ghosts`");
}

}  // namespace
}  // namespace vorel::sqlite
