// Opened databases: one instance per file however it is spelled, WAL mode, set-up in one
// transaction, and readers running while a writer holds its transaction, on files and in memory.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <vorel/sqlite/instance.hpp>

#include "temp_dir.hpp"

namespace vorel::sqlite {
namespace {

using namespace std::chrono_literals;
using K = ir::ScalarKind;

std::vector<backend::DdlStatement> texts(std::vector<std::string> sql) {
  std::vector<backend::DdlStatement> out;
  for (std::string& text : sql) out.push_back(backend::DdlStatement{std::move(text), {}});
  return out;
}

InstanceOptions options_for(const std::string& path, bool create = true) {
  InstanceOptions o;
  o.path = path;
  o.create = create;
  o.pool.max = 6;
  o.pool.checkout_timeout = 3s;
  return o;
}

std::int64_t count_rows(SqliteConnection& c, const std::string& sql) {
  std::int64_t n = -1;
  std::vector<ir::IrType> types{ir::IrType::of(ir::ScalarType::of(K::int64))};
  auto done = c.query(sql::BoundStatement{sql, {}, false}, types, [&](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
    n = *row[0].get_if<std::int64_t>();
    return {};
  });
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().text());
  return n;
}

TEST(Instance, OneInstancePerFileHoweverSpelled) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  auto a = SqliteInstance::open(options_for(dir.file("a.db")));
  ASSERT_TRUE(a.has_value()) << a.error().text();
  for (const std::string& spelling : {(dir.path() / "." / "a.db").string(), (dir.path() / "sub" / ".." / "a.db").string()}) {
    auto again = SqliteInstance::open(options_for(spelling));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->get(), a->get()) << spelling;
    EXPECT_EQ(SqliteInstance::find(spelling, false).get(), a->get());
  }
  // A relative spelling meets the absolute one.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto relative = SqliteInstance::open(options_for("./a.db"));
  auto bare = SqliteInstance::find("a.db", false);
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ(relative->get(), a->get());
  EXPECT_EQ(bare.get(), a->get());
  // Another file is another instance with its own writer lock.
  auto b = SqliteInstance::open(options_for(dir.file("b.db")));
  ASSERT_TRUE(b.has_value());
  EXPECT_NE(b->get(), a->get());
  EXPECT_NE((*b)->writer_lock(), (*a)->writer_lock());
  // Once the last holder lets go, the registry no longer hands it out.
  const std::string path = (*a)->path();
  a->reset();
  relative->reset();
  bare.reset();
  EXPECT_EQ(SqliteInstance::find(path, false), nullptr);
}

TEST(Instance, FileIsInWalModeWithForeignKeys) {
  testing::TempDir dir;
  auto db = SqliteInstance::open(options_for(dir.file("w.db")));
  ASSERT_TRUE(db.has_value());
  auto c = (*db)->checkout();
  ASSERT_TRUE(c.has_value());
  std::string mode;
  std::vector<ir::IrType> types{ir::IrType::of(ir::ScalarType::of(K::string))};
  ASSERT_TRUE((*c)->query(sql::BoundStatement{"PRAGMA journal_mode", {}, false}, types,
                          [&](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
                            mode = std::string(row[0].get_if<ir::StringValue>()->text.view());
                            return {};
                          })
                  .has_value());
  EXPECT_EQ(mode, "wal");
  EXPECT_EQ(count_rows(c->get(), "PRAGMA foreign_keys"), 1);
}

TEST(Instance, MissingFileIsCreatedOnlyWhenAsked) {
  testing::TempDir dir;
  auto refused = SqliteInstance::open(options_for(dir.file("none.db"), false));
  EXPECT_FALSE(refused.has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.db")));
  InstanceOptions read_only = options_for(dir.file("none.db"), true);
  read_only.read_only = true;
  EXPECT_FALSE(SqliteInstance::open(read_only).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.db")));
  auto created = SqliteInstance::open(options_for(dir.file("none.db"), true));
  EXPECT_TRUE(created.has_value());
  EXPECT_TRUE(std::filesystem::exists(dir.file("none.db")));
}

TEST(Instance, SetupRunsAsOneTransactionWithForeignKeysAtCommit) {
  testing::TempDir dir;
  auto db = SqliteInstance::open(options_for(dir.file("s.db")));
  ASSERT_TRUE(db.has_value());
  // The child row comes before its parent: checked at commit, this is fine.
  auto done = (*db)->run_setup(texts({
      "CREATE TABLE p (id INTEGER PRIMARY KEY) STRICT; CREATE TABLE c (id INTEGER PRIMARY KEY, p INTEGER REFERENCES p(id)) STRICT",
      "INSERT INTO c VALUES (1, 7)",
      "INSERT INTO p VALUES (7)",
  }));
  ASSERT_TRUE(done.has_value()) << done.error();
  // A failing text rolls everything back and names itself.
  auto failed = (*db)->run_setup(texts({"INSERT INTO p VALUES (8)", "INSERT INTO nowhere VALUES (1)"}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "SQLite: no such table: nowhere; in INSERT INTO nowhere VALUES (1)");
  // A dangling reference fails at commit.
  auto dangling = (*db)->run_setup(texts({"INSERT INTO c VALUES (2, 99)"}));
  EXPECT_FALSE(dangling.has_value());
  auto c = (*db)->checkout();
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(count_rows(c->get(), "SELECT count(*) FROM p"), 1);
  EXPECT_EQ(count_rows(c->get(), "SELECT count(*) FROM c"), 1);
}

// Readers started while a writer holds its transaction all finish: on a file they read the last
// committed state at once, in memory they wait for the commit; none fails as busy.
void readers_during_a_write(SqliteInstance& db, bool see_old_state_at_once) {
  ASSERT_TRUE(db.run_setup(texts({"CREATE TABLE r (v INTEGER) STRICT; INSERT INTO r VALUES (1)"})).has_value());
  auto writer = db.begin_write();
  ASSERT_TRUE(writer.has_value()) << writer.error().text();
  ASSERT_TRUE((*writer)->execute(sql::BoundStatement{"INSERT INTO r VALUES (2)", {}, false}).has_value());

  std::atomic<int> finished{0};
  std::atomic<int> failures{0};
  std::atomic<int> saw_old{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      auto c = db.checkout();
      if (!c) {
        ++failures;
        return;
      }
      std::int64_t n = -1;
      std::vector<ir::IrType> types{ir::IrType::of(ir::ScalarType::of(K::int64))};
      auto done = (*c)->query(sql::BoundStatement{"SELECT count(*) FROM r", {}, false}, types,
                              [&](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
                                n = *row[0].get_if<std::int64_t>();
                                return {};
                              });
      if (!done) ++failures;
      if (n == 1) ++saw_old;
      ++finished;
    });
  }
  std::this_thread::sleep_for(200ms);
  if (see_old_state_at_once) {
    EXPECT_EQ(finished.load(), 4);
  }
  ASSERT_TRUE((*writer)->commit().has_value());
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(finished.load(), 4);
  if (see_old_state_at_once) {
    EXPECT_EQ(saw_old.load(), 4);
  }
  auto c = db.checkout();
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(count_rows(c->get(), "SELECT count(*) FROM r"), 2);
}

TEST(Instance, FileReadersRunBesideAWriter) {
  testing::TempDir dir;
  auto db = SqliteInstance::open(options_for(dir.file("c.db")));
  ASSERT_TRUE(db.has_value());
  readers_during_a_write(**db, true);
}

TEST(Instance, MemoryReadersWaitForTheWriterWithoutFailing) {
  auto db = SqliteInstance::open(options_for(":memory:"));
  ASSERT_TRUE(db.has_value()) << db.error().text();
  readers_during_a_write(**db, false);
}

TEST(Instance, MemoryDatabasesAreSeparateAndShared) {
  auto a = SqliteInstance::open(options_for(":memory:"));
  auto b = SqliteInstance::open(options_for(":memory:"));
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(a->get(), b->get());
  ASSERT_TRUE((*a)->run_setup(texts({"CREATE TABLE only_a (v INTEGER)"})).has_value());
  // Two connections of one in-memory database see the same tables; another database does not.
  auto c1 = (*a)->checkout();
  auto c2 = (*a)->checkout();
  ASSERT_TRUE(c1.has_value() && c2.has_value());
  EXPECT_EQ(count_rows(c1->get(), "SELECT count(*) FROM sqlite_schema WHERE name = 'only_a'"), 1);
  EXPECT_EQ(count_rows(c2->get(), "SELECT count(*) FROM sqlite_schema WHERE name = 'only_a'"), 1);
  auto other = (*b)->checkout();
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(count_rows(other->get(), "SELECT count(*) FROM sqlite_schema WHERE name = 'only_a'"), 0);
}

TEST(Instance, SecondWriterTimesOutOnTheWriterLock) {
  testing::TempDir dir;
  InstanceOptions o = options_for(dir.file("l.db"));
  o.pool.checkout_timeout = 100ms;
  auto db = SqliteInstance::open(o);
  ASSERT_TRUE(db.has_value());
  auto first = (*db)->begin_write();
  ASSERT_TRUE(first.has_value());
  const auto start = Clock::now();
  auto second = (*db)->begin_write();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind(), ir::ExecError::Kind::pool_exhausted);
  EXPECT_GE(Clock::now() - start, 90ms);
  // A connection returned inside its transaction is not handed out again.
  first = std::unexpected(ir::ExecError::Other{ir::SharedText("dropped")});
  EXPECT_FALSE((*db)->writer_lock()->held());
  EXPECT_TRUE((*db)->begin_write().has_value());
}

}  // namespace
}  // namespace vorel::sqlite

namespace vorel::sqlite {
namespace {

// Another process writing the file is met at SQLite's own lock: the busy time-out (the pool's
// checkout time-out) bounds the wait, and the writer lock is given back.
TEST(Instance, ForeignWriterIsWaitedForUpToTheBusyTimeout) {
  testing::TempDir dir;
  InstanceOptions o;
  o.path = dir.file("busy.db");
  o.create = true;
  o.pool.checkout_timeout = std::chrono::milliseconds(150);
  auto db = SqliteInstance::open(o);
  ASSERT_TRUE(db.has_value());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("busy.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto start = Clock::now();
  auto refused = (*db)->begin_write();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ir::ExecError::Kind::pool_exhausted);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(140));
  EXPECT_FALSE((*db)->writer_lock()->held());
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_TRUE((*db)->begin_write().has_value());
}

TEST(Instance, ReadOnlyInstanceReadsSnapshotsAndRefusesWrites) {
  testing::TempDir dir;
  auto writable = SqliteInstance::open([&] {
    InstanceOptions o;
    o.path = dir.file("ro.db");
    o.create = true;
    return o;
  }());
  ASSERT_TRUE(writable.has_value());
  ASSERT_TRUE((*writable)->run_setup(std::vector<backend::DdlStatement>{{"CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1)", {}}})
                  .has_value());
  InstanceOptions o;
  o.path = dir.file("ro.db");
  o.read_only = true;
  auto reader = SqliteInstance::open(o);
  ASSERT_TRUE(reader.has_value());
  EXPECT_NE(reader->get(), writable->get());  // read-only and writable access are separate instances
  auto c = (*reader)->checkout();
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE((*c)->begin_read().has_value());
  std::int64_t before = -1;
  std::vector<ir::IrType> types{ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64))};
  auto read = [&](std::int64_t& out) {
    return (*c)->query(sql::BoundStatement{"SELECT count(*) FROM t", {}, false}, types,
                       [&](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
                         out = *row[0].get_if<std::int64_t>();
                         return {};
                       });
  };
  ASSERT_TRUE(read(before).has_value());
  // A write committed meanwhile stays out of the open snapshot.
  ASSERT_TRUE((*writable)->run_setup(std::vector<backend::DdlStatement>{{"INSERT INTO t VALUES (2)", {}}}).has_value());
  std::int64_t during = -1;
  ASSERT_TRUE(read(during).has_value());
  EXPECT_EQ(before, 1);
  EXPECT_EQ(during, 1);
  ASSERT_TRUE((*c)->rollback().has_value());
  auto write = (*c)->execute(sql::BoundStatement{"INSERT INTO t VALUES (3)", {}, false});
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(write.error().kind(), ir::ExecError::Kind::database);
}

}  // namespace
}  // namespace vorel::sqlite
