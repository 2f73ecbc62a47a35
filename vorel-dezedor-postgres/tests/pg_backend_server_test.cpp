// A bound PostgreSQL database as the execution layer uses it, against the test server: streamed
// and transactional reads, writes in transactions of their own and in the caller's, a backend
// connection killed during a read, and a COMMIT whose outcome is unknown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include <vorel/backend/backend.hpp>
#include <vorel/backend/provider.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/ir/decimal.hpp>
#include <vorel/postgres/pg_provider.hpp>
#include <vorel/postgres/pg_transaction.hpp>

#include "pg_backend.hpp"
#include "plan_builder.hpp"
#include "server_fixture.hpp"

namespace vorel::postgres {
namespace {

using backend::testing::PlanBuilder;
using backend::testing::ref;
using catalog::EdmKind;
using catalog::EdmType;
using ir::Value;
using testing::query_value;
using testing::test_server;

constexpr std::string_view database_name = "pgbk_db";
// Test processes run in parallel against one server: each gets its own schema and marks its
// connections with its own application name, so neither the tables nor the killed connections
// are another process's.
const std::string schema_name = fmt::format("pgbk_{}", ::getpid());
const std::string application = fmt::format("vde_pgbk_test_{}", ::getpid());

struct Drained {
  std::vector<residual::Row> rows;
  std::optional<residual::Trailer> trailer;
  std::optional<ir::ExecError> error;
};

Drained drain(residual::RowStream& stream) {
  Drained out;
  while (auto item = stream.next()) {
    if (auto* row = std::get_if<residual::Row>(&*item)) out.rows.push_back(std::move(*row));
    if (auto* trailer = std::get_if<residual::Trailer>(&*item)) out.trailer = std::move(*trailer);
    if (auto* error = std::get_if<ir::ExecError>(&*item)) out.error = std::move(*error);
  }
  return out;
}

class PgBackendServer : public ::testing::Test {
 protected:
  void SetUp() override {
    VDE_REQUIRE_PG_SERVER();
    const testing::PgTestServer& server = *test_server();
    // The application name marks this test's connections, so killing them spares everyone else's.
    ::setenv("VDE_PG_BACKEND_URL", fmt::format("{}?application_name={}", server.url(), application).c_str(), 1);
    section_ = config::DatabaseSection{.kind = "postgres", .url_env = std::string("VDE_PG_BACKEND_URL"),
                                       .tls = config::TlsSetting::disable};
    section_.setup = config::Setup::recreate;
    section_.pool.max = 4;
    layouts_ = {backend::TableLayout{
        .name = "items",
        .columns = {{.property = "Id", .name = "Id", .type = EdmType::of(EdmKind::int64), .nullable = false},
                    {.property = "Name", .name = "Name", .type = EdmType::of(EdmKind::string), .max_length = 40},
                    {.property = "Score", .name = "Score", .type = EdmType::decimal(10, 2)}},
        .primary_key = {"Id"},
        .schema = schema_name}};
    for (std::int64_t id = 1; id <= 300; ++id) {
      seeds_[{.schema = schema_name, .name = "items"}].push_back(
          {Value::int64(id), Value::string(fmt::format("item {}", id)),
           Value::decimal(*ir::decimal_from_str(fmt::format("{}.50", id)))});
    }
    auto opened = postgres_provider()->open(backend::OpenRequest{
        .database = database_name, .section = &section_, .tables = layouts_, .seeds = &seeds_});
    ASSERT_TRUE(opened) << opened.error();
    database_ = *opened;
    const backend::SetBinding binding{.set = items(), .table = schema_name + ".items"};
    auto bound = database_->bind(std::span(&binding, 1));
    ASSERT_TRUE(bound) << bound.error();
    backend_ = *bound;
    side_.emplace(testing::open_plain(server));
  }
  void TearDown() override {
    if (database_) database_->close(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  }

  static ir::SourceRef items() { return ref("Items", database_name); }
  ir::Fragment scan_all() {
    PlanBuilder plan;
    const auto root = plan.scan(items());
    return plan.fragment(database_name, root);
  }
  ir::Fragment by_id(std::int64_t id) {
    PlanBuilder plan;
    const auto root = plan.filter_eq(plan.scan(items()), "Id", Value::int64(id));
    return plan.fragment(database_name, root);
  }
  ir::Fragment insert(std::int64_t id, std::string_view name) {
    PlanBuilder plan;
    const auto rows = plan.values({{"Id", backend::testing::int_type()}, {"Name", backend::testing::text_type()}},
                                  {{Value::int64(id), Value::string(name)}});
    const auto root = plan.insert(items(), rows);
    return plan.fragment(database_name, root);
  }
  Drained run(const ir::Fragment& fragment, backend::Transaction* transaction = nullptr,
              backend::ExecContext ctx = {}) {
    auto stream = backend_->run(fragment, {}, ctx, transaction);
    if (!stream) return Drained{.error = stream.error()};
    return drain(**stream);
  }
  std::string stored(std::string_view condition) {
    return query_value(*side_, fmt::format(R"(SELECT count(*) FROM {}.items WHERE {})", schema_name, condition)).value_or("?");
  }
  // Ends every connection of this test's pool that waits on a lock.
  void kill_waiting() {
    const std::string text = fmt::format(
        "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = '{}' AND "
        "wait_event_type = 'Lock'",
        application);
    ASSERT_TRUE(testing::wait_for_value(
        *side_,
        fmt::format("SELECT count(*) FROM pg_stat_activity WHERE application_name = '{}' AND wait_event_type = 'Lock'",
                    application),
        "1"));
    EXPECT_EQ(query_value(*side_, text), "1");
  }

  config::DatabaseSection section_;
  std::vector<backend::TableLayout> layouts_;
  backend::TableSeed seeds_;
  std::shared_ptr<backend::OpenedDatabase> database_;
  std::shared_ptr<const backend::Backend> backend_;
  std::optional<PgConn> side_;
};

TEST_F(PgBackendServer, APlainReadStreamsEveryRowAndEndsWithItsTrailer) {
  const Drained all = run(scan_all());
  ASSERT_FALSE(all.error) << all.error->text();
  ASSERT_TRUE(all.trailer);
  ASSERT_EQ(all.rows.size(), 300u);  // several batches of 64 through the channel
  std::set<std::int64_t> ids;
  for (const residual::Row& row : all.rows) ids.insert(*row.at(0).get_if<std::int64_t>());
  EXPECT_EQ(ids.size(), 300u);

  const Drained one = run(by_id(42));
  ASSERT_FALSE(one.error) << one.error->text();
  ASSERT_EQ(one.rows.size(), 1u);
  EXPECT_EQ(one.rows[0], (residual::Row{Value::int64(42), Value::string("item 42"),
                                        Value::decimal(*ir::decimal_from_str("42.50"))}));
  EXPECT_TRUE(run(by_id(1000)).rows.empty());
}

TEST_F(PgBackendServer, WritesCommitOnTheirOwnOrWithTheCallersTransaction) {
  // Without a transaction a write commits before the call returns.
  const Drained alone = run(insert(1001, "alone"));
  ASSERT_FALSE(alone.error) << alone.error->text();
  EXPECT_EQ(stored(R"("Id" = 1001)"), "1");

  auto kept = backend_->begin({}, std::nullopt);
  ASSERT_TRUE(kept) << kept.error().text();
  ASSERT_FALSE(run(insert(1002, "kept"), kept->get()).error);
  // Reads inside the transaction see its own write; nobody else does yet.
  EXPECT_EQ(run(by_id(1002), kept->get()).rows.size(), 1u);
  EXPECT_EQ(stored(R"("Id" = 1002)"), "0");
  ASSERT_TRUE((*kept)->commit());
  EXPECT_EQ(stored(R"("Id" = 1002)"), "1");

  auto undone = backend_->begin({}, backend::IsolationLevel::serializable);
  ASSERT_TRUE(undone) << undone.error().text();
  ASSERT_FALSE(run(insert(1003, "undone"), undone->get()).error);
  ASSERT_TRUE((*undone)->rollback());
  EXPECT_EQ(stored(R"("Id" = 1003)"), "0");
  // An ended transaction runs nothing more.
  const Drained late = run(by_id(1), undone->get());
  ASSERT_TRUE(late.error);
  EXPECT_EQ(late.error->text(), "internal error: the transaction has ended");

  // A write that fails is rolled back and reports the database's refusal.
  const Drained duplicate = run(insert(5, "again"));
  ASSERT_TRUE(duplicate.error);
  ASSERT_NE(duplicate.error->db_failure(), nullptr) << duplicate.error->text();
  EXPECT_EQ(duplicate.error->db_failure()->kind, ir::DbErrorKind::unique_violation);
  // The server named the table, which is the set's own: the error names the set.
  EXPECT_EQ(duplicate.error->db_failure()->entity_set, std::optional<ir::SharedText>(ir::SharedText("Items")));
  EXPECT_EQ(duplicate.error->db_failure()->statement, ir::DbStatement::insert);
  EXPECT_EQ(duplicate.error->db_failure()->backend, std::optional<ir::SharedText>(ir::SharedText(database_name)));
  EXPECT_EQ(stored(R"("Name" = 'again')"), "0");
}

TEST_F(PgBackendServer, ALockedReadNeedsATransaction) {
  backend::ExecContext locking;
  locking.lock.form = backend::LockRequest::Form::first;
  const Drained refused = run(by_id(7), nullptr, locking);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->text(), "unsupported: a locked read runs inside a transaction");

  auto transaction = backend_->begin({}, std::nullopt);
  ASSERT_TRUE(transaction);
  const Drained locked = run(by_id(7), transaction->get(), locking);
  ASSERT_FALSE(locked.error) << locked.error->text();
  EXPECT_EQ(locked.rows.size(), 1u);
  // The row stays locked until the transaction ends.
  EXPECT_EQ(query_value(*side_, fmt::format(R"(SELECT count(*) FROM (SELECT 1 FROM {}.items WHERE "Id" = 7 FOR UPDATE SKIP LOCKED) s)", schema_name)),
            "0");
  ASSERT_TRUE((*transaction)->commit());
  EXPECT_EQ(query_value(*side_, fmt::format(R"(SELECT count(*) FROM (SELECT 1 FROM {}.items WHERE "Id" = 7 FOR UPDATE SKIP LOCKED) s)", schema_name)),
            "1");
}

TEST_F(PgBackendServer, ALockForAnUpdateOfNonUniqueColumnsLeavesTheKeyShareable) {
  (void)backend_->capabilities(items());  // the planner asks first; that reads the unique columns
  struct Case {
    std::vector<ir::SharedText> written;
    bool key_shareable;  // FOR NO KEY UPDATE lets a referencing insert take its key share
  };
  const Case cases[] = {{{ir::SharedText("Id")}, false}, {{ir::SharedText("Name")}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.written.front().view()));
    backend::ExecContext locking;
    locking.lock.form = backend::LockRequest::Form::second;
    locking.lock.names = std::make_shared<const std::vector<ir::SharedText>>(c.written);
    auto transaction = backend_->begin({}, std::nullopt);
    ASSERT_TRUE(transaction);
    const Drained locked = run(by_id(9), transaction->get(), locking);
    ASSERT_FALSE(locked.error) << locked.error->text();
    const auto shared = query_value(
        *side_, fmt::format(R"(SELECT count(*) FROM (SELECT 1 FROM {}.items WHERE "Id" = 9 FOR KEY SHARE SKIP LOCKED) s)",
                            schema_name));
    EXPECT_EQ(shared, c.key_shareable ? "1" : "0");
    ASSERT_TRUE((*transaction)->rollback());
  }
}

TEST_F(PgBackendServer, AReadWhoseConnectionIsKilledAnswersConnectionLostAndTheNextReadWorks) {
  // The side connection holds the table, so the read waits on the server until it is killed.
  testing::must_run(*side_, fmt::format("BEGIN; LOCK TABLE {}.items IN ACCESS EXCLUSIVE MODE", schema_name));
  auto stream = backend_->run(scan_all(), {}, {}, nullptr);
  ASSERT_TRUE(stream) << stream.error().text();
  kill_waiting();
  const Drained killed = drain(**stream);
  testing::must_run(*side_, "ROLLBACK");
  ASSERT_TRUE(killed.error);
  EXPECT_EQ(killed.error->kind(), ir::ExecError::Kind::connection_lost) << killed.error->text();
  EXPECT_TRUE(killed.rows.empty());

  // The killed connection is not handed out again: every later read works.
  for (int i = 0; i < 6; ++i) {
    const Drained again = run(by_id(3));
    ASSERT_FALSE(again.error) << again.error->text();
    EXPECT_EQ(again.rows.size(), 1u);
  }
}

TEST_F(PgBackendServer, ACommitWhoseConnectionIsKilledIsInDoubtAndNotRunAgain) {
  auto transaction = backend_->begin({}, std::nullopt);
  ASSERT_TRUE(transaction);
  ASSERT_FALSE(run(insert(2001, "doubt"), transaction->get()).error);
  EXPECT_EQ(query_value(*side_, fmt::format("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                                            "application_name = '{}' AND state = 'idle in transaction'",
                                            application)),
            "1");
  auto committed = (*transaction)->commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().kind(), ir::ExecError::Kind::connection_lost) << committed.error().text();
  EXPECT_NE(committed.error().text().find("whether it was applied is unknown"), std::string::npos)
      << committed.error().text();
  EXPECT_FALSE(may_run_again_after_commit_failure(committed.error()));
  EXPECT_EQ(stored(R"("Id" = 2001)"), "0");
  // The pool gave the dead connection up.
  EXPECT_FALSE(run(by_id(1)).error);
}

TEST_F(PgBackendServer, ATransactionOfAnotherBindingIsRefused) {
  const backend::SetBinding binding{.set = items(), .table = schema_name + ".items"};
  auto other = database_->bind(std::span(&binding, 1));
  ASSERT_TRUE(other);
  auto foreign = (*other)->begin({}, std::nullopt);
  ASSERT_TRUE(foreign);
  const Drained refused = run(by_id(1), foreign->get());
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->text(), "internal error: a transaction of another backend");
}

TEST_F(PgBackendServer, AReopenedDatabaseServesTheNewTablesWithoutRecreatingAny) {
  // Tables recreated for the old layouts cannot serve new ones: the server must open afresh.
  EXPECT_EQ(database_->reopen(layouts_, &seeds_), nullptr);

  testing::must_run(*side_, fmt::format("CREATE TABLE {}.extra (\"Id\" int8 PRIMARY KEY); INSERT INTO {}.extra VALUES (5)",
                                        schema_name, schema_name));
  config::DatabaseSection existing = section_;
  existing.setup = config::Setup::existing;
  auto opened = postgres_provider()->open(backend::OpenRequest{.database = database_name, .section = &existing, .tables = layouts_});
  ASSERT_TRUE(opened) << opened.error();
  const backend::SetBinding extra{.set = ref("Extra", database_name), .table = schema_name + ".extra"};
  EXPECT_FALSE((*opened)->bind(std::span(&extra, 1)));

  std::vector<backend::TableLayout> wider = layouts_;
  wider.push_back(backend::TableLayout{
      .name = "extra",
      .columns = {{.property = "Id", .name = "Id", .type = EdmType::of(EdmKind::int64), .nullable = false}},
      .primary_key = {"Id"},
      .schema = schema_name});
  auto successor = (*opened)->reopen(wider, nullptr);
  ASSERT_NE(successor, nullptr);
  auto bound = successor->bind(std::span(&extra, 1));
  ASSERT_TRUE(bound) << bound.error();
  PlanBuilder plan;
  const auto root = plan.scan(ref("Extra", database_name));
  auto stream = (*bound)->run(plan.fragment(database_name, root), {}, {}, nullptr);
  ASSERT_TRUE(stream) << stream.error().text();
  const Drained rows = drain(**stream);
  ASSERT_FALSE(rows.error) << rows.error->text();
  EXPECT_EQ(rows.rows, std::vector<residual::Row>{{Value::int64(5)}});
  // The rows the first open seeded are still there: nothing was recreated.
  EXPECT_EQ(stored("true"), "300");
  (*opened)->close(std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

TEST_F(PgBackendServer, CollationsAreLookedUpAtBind) {
  // A collation that compares by more than bytes lets the database do nothing under it that the
  // planner could rely on; a deterministic one lets equality and LIKE also run outside it.
  const std::string loose = fmt::format("vde_loose_{}", ::getpid());
  testing::must_run(*side_, fmt::format("CREATE COLLATION public.{} (provider = icu, locale = 'und-u-ks-level2', "
                                        "deterministic = false)",
                                        loose));
  std::vector<backend::TableLayout> layouts = layouts_;
  layouts[0].columns.push_back(
      {.property = "Code", .name = "Code", .type = EdmType::of(EdmKind::string), .collation = "C"});
  layouts[0].columns.push_back(
      {.property = "Loose", .name = "Loose", .type = EdmType::of(EdmKind::string), .collation = loose});
  config::DatabaseSection existing = section_;
  existing.setup = config::Setup::existing;
  auto opened = postgres_provider()->open(backend::OpenRequest{.database = database_name, .section = &existing, .tables = layouts});
  ASSERT_TRUE(opened) << opened.error();
  const backend::SetBinding binding{.set = items(), .table = schema_name + ".items"};
  auto bound = (*opened)->bind(std::span(&binding, 1));
  ASSERT_TRUE(bound) << bound.error();
  const auto caps = (*bound)->capabilities(items());
  ASSERT_TRUE(caps && caps->collations);
  using planner::CollationUse;
  const planner::IdSet<CollationUse> every{CollationUse::equality, CollationUse::ordering, CollationUse::substring,
                                           CollationUse::like, CollationUse::sort};
  struct Case {
    std::string name;
    planner::IdSet<CollationUse> uses;
    planner::IdSet<CollationUse> residual_uses;
  };
  const Case cases[] = {
      {"C", every, every},
      {"default", every, {CollationUse::equality, CollationUse::like}},
      {loose, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = std::ranges::find_if(caps->collations->entries, [&](const planner::CollationDecl& decl) {
      return decl.name && decl.name->view() == c.name;
    });
    ASSERT_NE(entry, caps->collations->entries.end());
    EXPECT_EQ(entry->uses, c.uses);
    EXPECT_EQ(entry->residual_uses, c.residual_uses);
  }
  testing::must_run(*side_, fmt::format("DROP COLLATION public.{}", loose));
}

TEST_F(PgBackendServer, TheIndexesOfATableAreAskedOnceAndKept) {
  const auto names = [](const planner::CapabilitiesRef& caps) {
    std::vector<std::vector<std::string>> out;
    for (const auto& list : caps->statement.value().lookup_indexes.value()) {
      out.emplace_back();
      for (const auto& name : list) out.back().emplace_back(name.view());
    }
    std::ranges::sort(out);
    return out;
  };
  EXPECT_EQ(names(backend_->capabilities(items())), (std::vector<std::vector<std::string>>{{"Id"}}));
  // An index made afterwards is not seen while the kept answer is fresh.
  testing::must_run(*side_, fmt::format("CREATE INDEX items_name_ix ON {}.items (\"Name\")", schema_name));
  EXPECT_EQ(names(backend_->capabilities(items())), (std::vector<std::vector<std::string>>{{"Id"}}));
  // Another database's opening asks afresh.
  config::DatabaseSection existing = section_;
  existing.setup = config::Setup::existing;
  auto opened = postgres_provider()->open(backend::OpenRequest{.database = database_name, .section = &existing, .tables = layouts_});
  ASSERT_TRUE(opened) << opened.error();
  const backend::SetBinding binding{.set = items(), .table = schema_name + ".items"};
  auto fresh = (*opened)->bind(std::span(&binding, 1));
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(names((*fresh)->capabilities(items())), (std::vector<std::vector<std::string>>{{"Id"}, {"Name"}}));
  // A set the binding does not serve has nothing declared.
  EXPECT_EQ(backend_->table_facts(ref("Ghosts", database_name))->query, nullptr);
}

TEST_F(PgBackendServer, UnknownTablesAreRefusedAtBind) {
  const backend::SetBinding binding{.set = ref("Ghosts", database_name), .table = schema_name + ".ghosts"};
  auto bound = database_->bind(std::span(&binding, 1));
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), fmt::format("entity set `Ghosts`: no table `{}.ghosts`", schema_name));
}

}  // namespace
}  // namespace vorel::postgres

namespace vorel::postgres {
namespace {

TEST(PgSessionTables, LayoutsBecomeTheTablesTheRunnerReads) {
  const std::vector<backend::TableLayout> layouts{backend::TableLayout{
      .name = "people",
      .columns = {{.property = "Id", .name = "id", .type = EdmType::of(EdmKind::int64), .nullable = false},
                  {.property = "Name", .name = "name", .type = EdmType::of(EdmKind::string)},
                  {.property = "Code", .name = "code", .type = EdmType::of(EdmKind::string), .collation = "C"},
                  {.property = "Hidden", .name = "hidden"}},  // published by no property
      .primary_key = {"id"},
      .schema = "crm"}};
  const backend::SetBinding sets[] = {
      {.set = ref("People", "db"), .table = "crm.people"},
      {.set = ref("Tagged", "db"), .table = "crm.people", .row_tag = "{row}.xmin"},
  };
  auto tables = pg_session_tables(sets, layouts);
  ASSERT_TRUE(tables) << tables.error();
  ASSERT_EQ(tables->size(), 2u);
  const sql::SqlTable& plain = (*tables)[0].table;
  EXPECT_EQ(plain.schema, "crm");
  EXPECT_EQ(plain.name, "people");
  ASSERT_EQ(plain.columns.size(), 3u);
  EXPECT_EQ(plain.columns[1].collation, "default");  // the database's own
  EXPECT_EQ(plain.columns[2].collation, "C");
  EXPECT_EQ(plain.columns[0].collation, std::nullopt);
  EXPECT_EQ(plain.key, std::vector<std::string>{"id"});
  EXPECT_EQ((*tables)[0].nullable, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(plain.reference.table.view(), "People");

  // A set whose tag is not its own columns reads it as a computed column.
  const sql::SqlTable& tagged = (*tables)[1].table;
  ASSERT_EQ(tagged.columns.size(), 4u);
  EXPECT_EQ(tagged.columns[3].name.view(), "$etag");
  EXPECT_EQ(tagged.columns[3].storage.kind, sql::ColumnStorage::Kind::computed);
  EXPECT_EQ(tagged.columns[3].storage.expression, "{row}.xmin");

  const backend::SetBinding unknown{.set = ref("Ghosts", "db"), .table = "people"};  // no schema given
  EXPECT_EQ(pg_session_tables(std::span(&unknown, 1), layouts).error(), "entity set `Ghosts`: no table `people`");
}

}  // namespace
}  // namespace vorel::postgres
