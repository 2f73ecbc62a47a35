#include <vorel/residual/mem_store.hpp>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace vorel::residual {
namespace {

using ir::Value;

ir::SourceRef ref(std::string_view set) { return {ir::SharedText(set), ir::SharedText("mem")}; }

MemTable two_columns() {
  return MemTable({{ir::SharedText("Id"), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)), {}, false},
                   {ir::SharedText("Name"), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)), {}, true}},
                  {ir::SharedText("Id")});
}

MemTable with_rows(std::vector<Row> rows) {
  auto table = MemTable::load_rows(two_columns(), rows);
  EXPECT_TRUE(table.has_value());
  return std::move(*table);
}

// Writes one row into table `name` of the transaction's working map, as a write step does.
void write_row(MemTransaction& tx, const ir::SourceRef& name, std::int64_t id) {
  auto map = std::make_shared<TableMap>(*tx.working());
  auto found = map->find(name);
  MemTable table = found == map->end() ? two_columns() : *found->second;
  table.rows_mut().push_back(PackedRow::pack(std::vector<Value>{Value::int64(id), Value::null()}));
  (*map)[name] = std::make_shared<const MemTable>(std::move(table));
  tx.set_working(std::move(map));
  tx.add_written(name);
}

TEST(MemTable, LoadRowsRefusesARowOfTheWrongWidthWithAMessage) {
  auto loaded = MemTable::load_rows(two_columns(), std::vector<Row>{{Value::int64(1), Value::null()}, {Value::int64(2)}});
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().text(), "evaluation error: row 1 has 1 cells, expected 2");
}

TEST(MemTable, GeneratedKeyStartsPastTheLargestInt) {
  struct Case {
    std::vector<Row> rows;
    std::int64_t next;
  };
  const Case cases[] = {
      {{}, 1},
      {{{Value::null(), Value::null()}}, 1},
      {{{Value::int64(-7), Value::null()}, {Value::int64(-3), Value::null()}}, -2},
      {{{Value::int64(2), Value::null()}, {Value::int64(9), Value::null()}, {Value::int64(4), Value::null()}}, 10},
  };
  for (const auto& c : cases) {
    auto table = MemTable::with_generated_key(with_rows(c.rows), "Id");
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->next_key(), c.next);
    EXPECT_EQ(table->generated_key(), std::optional<std::size_t>(0));
  }
  auto missing = MemTable::with_generated_key(two_columns(), "Nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message().view(), "no column Nope");
}

TEST(MemTable, ChangingACopyLeavesTheOriginalsRows) {
  const MemTable original = with_rows({{Value::int64(1), Value::string("a")}});
  MemTable copy = original;
  copy.rows_mut()[0] = PackedRow::pack(std::vector<Value>{Value::int64(1), Value::string("b")});
  EXPECT_EQ(original.rows()->row(0)[1], Value::string("a"));
  EXPECT_EQ(copy.rows()->row(0)[1], Value::string("b"));
}

TEST(MemStore, RowsOfAMissingTableAreEmptyAndPutTableKeepsOldSnapshots) {
  MemStore store;
  EXPECT_TRUE(store.rows(ref("None")).empty());
  store.put_table(ref("A"), with_rows({{Value::int64(1), Value::null()}}));
  const SharedTableMap before = store.snapshot();
  store.put_table(ref("A"), with_rows({{Value::int64(2), Value::null()}, {Value::int64(3), Value::null()}}));
  EXPECT_EQ(before->at(ref("A"))->row_count(), 1u);
  const auto rows = store.rows(ref("A"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], Value::int64(3));
}

TEST(MemStore, MapsOrderByEntitySetBytesThenBackend) {
  TableMap map;
  map[{ir::SharedText("b"), ir::SharedText("x")}] = std::make_shared<const MemTable>();
  map[{ir::SharedText("a"), ir::SharedText("z")}] = std::make_shared<const MemTable>();
  map[{ir::SharedText("ab"), ir::SharedText("a")}] = std::make_shared<const MemTable>();
  map[{ir::SharedText("a"), ir::SharedText("y")}] = std::make_shared<const MemTable>();
  std::vector<std::string> order;
  for (const auto& [name, table] : map) order.push_back(source_text(name));
  EXPECT_EQ(order, (std::vector<std::string>{"a@y", "a@z", "ab@a", "b@x"}));
}

TEST(MemTransaction, CommitChecksReadAndWrittenTablesOnly) {
  struct Case {
    std::string_view name;
    std::vector<std::string_view> reads, writes;      // of the transaction under test
    std::vector<std::string_view> other_writes;       // committed by another transaction meanwhile
    std::string_view expected;                        // empty: commits
  };
  const Case cases[] = {
      {"read A, other wrote B", {"A"}, {}, {"B"}, ""},
      {"read A, other wrote A", {"A"}, {}, {"A"}, "serialization failure: A@mem was changed by another transaction since this one began"},
      {"empty sets", {}, {}, {"A", "B"}, ""},
      {"both write A: first wins", {}, {"A"}, {"A"}, "serialization failure: A@mem was changed by another transaction since this one began"},
      {"read set is checked first", {"B"}, {"A"}, {"A", "B"}, "serialization failure: B@mem was changed by another transaction since this one began"},
      {"a table created meanwhile", {"C"}, {}, {"C"}, "serialization failure: C@mem was changed by another transaction since this one began"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemStore store;
    store.put_table(ref("A"), two_columns());
    store.put_table(ref("B"), two_columns());
    MemTransaction tx = store.begin();
    for (auto name : c.reads) tx.add_read(ref(name));
    for (auto name : c.writes) write_row(tx, ref(name), 1);  // written before the other commits
    MemTransaction other = store.begin();
    for (auto name : c.other_writes) write_row(other, ref(name), 2);
    ASSERT_TRUE(other.commit().has_value());
    auto result = tx.commit();
    if (c.expected.empty()) {
      EXPECT_TRUE(result.has_value());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text(), c.expected);
      EXPECT_EQ(result.error().code(), ErrorCode::serialization_failure);
    }
  }
}

TEST(MemTransaction, CommitBumpsVersionsAndPublishesRows) {
  MemStore store;
  MemTable table = two_columns();
  table.set_version(4);
  store.put_table(ref("A"), table);
  MemTransaction tx = store.begin();
  write_row(tx, ref("A"), 7);
  write_row(tx, ref("New"), 8);
  EXPECT_TRUE(store.rows(ref("A")).empty());  // nothing visible before the commit
  ASSERT_TRUE(tx.commit().has_value());
  const auto map = store.snapshot();
  EXPECT_EQ(map->at(ref("A"))->version(), 5u);
  EXPECT_EQ(map->at(ref("New"))->version(), 1u);
  EXPECT_EQ(store.rows(ref("A")).at(0)[0], Value::int64(7));
}

TEST(MemTransaction, RollbackAndDropLeaveNoTrace) {
  MemStore store;
  store.put_table(ref("A"), two_columns());
  {
    MemTransaction tx = store.begin();
    write_row(tx, ref("A"), 1);
    tx.rollback();
    ASSERT_TRUE(tx.commit().has_value());  // nothing left to publish
  }
  {
    MemTransaction dropped = store.begin();
    write_row(dropped, ref("A"), 2);
  }
  EXPECT_TRUE(store.rows(ref("A")).empty());
  EXPECT_EQ(store.snapshot()->at(ref("A"))->version(), 0u);
}

TEST(MemTransaction, PutTableOfAFreshTableDoesNotFailAnOpenTransaction) {
  MemStore store;
  store.put_table(ref("A"), two_columns());
  MemTransaction tx = store.begin();
  tx.add_read(ref("A"));
  store.put_table(ref("A"), with_rows({{Value::int64(1), Value::null()}}));  // version 0 again
  EXPECT_TRUE(tx.commit().has_value());
}

TEST(MemTransaction, ConcurrentWritersOfOneTableExactlyOneWinsPerRound) {
  MemStore store;
  store.put_table(ref("A"), two_columns());
  constexpr int threads = 8;
  constexpr int rounds = 50;
  std::atomic<int> committed{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        MemTransaction tx = store.begin();
        tx.add_read(ref("A"));
        write_row(tx, ref("A"), t * 1000 + r);
        auto result = tx.commit();
        if (result) {
          ++committed;
        } else {
          EXPECT_EQ(result.error().code(), ErrorCode::serialization_failure);
          ++refused;
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(committed + refused, threads * rounds);
  // Every committed transaction added exactly one row on top of the version it read, so no
  // commit was lost and none was applied over another.
  EXPECT_EQ(store.rows(ref("A")).size(), std::size_t(committed.load()));
  EXPECT_EQ(store.snapshot()->at(ref("A"))->version(), std::uint64_t(committed.load()));
}

}  // namespace
}  // namespace vorel::residual
