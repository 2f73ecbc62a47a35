#include <vorel/residual/mem_write.hpp>

#include <limits>

#include <gtest/gtest.h>

#include <vorel/residual/context.hpp>
#include <vorel/residual/table_source.hpp>

namespace vorel::residual {
namespace {

using ir::Value;

const ir::SourceRef items{ir::SharedText("Items"), ir::SharedText("mem")};

ir::IrType int_type() { return ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)); }
ir::IrType text_type() { return ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)); }
ir::IrType double_type() { return ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::double_)); }

// Items(Id int64 key, Code string, Qty int64, Price double); Code is case-insensitive.
MemTable items_table(std::vector<Row> rows, bool generated = false) {
  const ir::Collation ci{{ir::CollationName::Kind::codepoint, {}}, ir::CaseMode::insensitive};
  MemTable table({{ir::SharedText("Id"), int_type(), std::nullopt, false},
                  {ir::SharedText("Code"), text_type(), ci, true},
                  {ir::SharedText("Qty"), int_type(), std::nullopt, true},
                  {ir::SharedText("Price"), double_type(), std::nullopt, true}},
                 {ir::SharedText("Id")});
  auto loaded = MemTable::load_rows(std::move(table), rows);
  EXPECT_TRUE(loaded.has_value());
  if (!generated) return std::move(*loaded);
  auto keyed = MemTable::with_generated_key(std::move(*loaded), "Id");
  EXPECT_TRUE(keyed.has_value());
  return std::move(*keyed);
}

Row item(std::optional<std::int64_t> id, std::string_view code, std::optional<std::int64_t> qty = std::nullopt) {
  return {id ? Value::int64(*id) : Value::null(), Value::string(code), qty ? Value::int64(*qty) : Value::null(),
          Value::null()};
}

// One write plan at a time over one store.
class Writes : public ::testing::Test {
 protected:
  ir::ExprId lit(Value value) { return *plan.exprs().add(ir::LiteralExpr{std::move(value)}); }
  ir::ExprId field(std::string_view name) {
    return *plan.exprs().add(ir::FieldExpr{ir::FieldRef{std::nullopt, {ir::SharedText(name)}}});
  }
  // A Values node of the given columns, one literal per cell.
  ir::PlanId values(std::vector<std::pair<std::string_view, ir::IrType>> columns, std::vector<Row> rows) {
    ir::ValuesNode node;
    for (const auto& [name, type] : columns) node.columns.push_back(ir::ColumnDecl{type, std::nullopt, ir::SharedText(name), 1});
    for (const Row& row : rows) {
      std::vector<ir::ExprId> cells;
      for (const Value& value : row) cells.push_back(lit(value));
      node.rows.push_back(std::move(cells));
    }
    return *plan.add(std::move(node));
  }
  ir::PlanId id_code_rows(std::vector<Row> rows) { return values({{"Id", int_type()}, {"Code", text_type()}}, std::move(rows)); }

  // Compiles and runs the write at `root`; the working map stays in `after` on success.
  Result<std::vector<Row>> run(ir::PlanId root) {
    auto snapshot = store.snapshot();
    TableSource source(snapshot);
    auto program = compile_program_2(plan, root, source, ir::PlanLimits{10000, 10000});
    if (!program) return std::unexpected(std::move(program.error()));
    WriteRun write(std::make_shared<const ResidualProgram>(std::move(*program)), *snapshot, ctx);
    const ir::PlanKind kind = plan.node(root).kind();
    auto rows = kind == ir::PlanKind::insert   ? apply_insert(write, root)
                : kind == ir::PlanKind::upsert ? apply_upsert(write, root)
                                               : apply_update_or_delete(write, root);
    if (rows) {
      changes = write.changes().records();
      written = write.written();
      after = write.take_working();
    }
    return rows;
  }
  std::vector<Row> rows_after() const {
    std::vector<Row> out;
    const auto& list = *after.at(items)->rows();
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.row(i));
    return out;
  }
  static void expect_error(const Result<std::vector<Row>>& result, std::string_view text) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), text);
  }

  ir::Plan plan;
  MemStore store;
  ResidualContext ctx{ResidualLimits{}};
  TableMap after;
  std::vector<TargetChanges> changes;
  std::vector<ir::SourceRef> written;
};

TEST_F(Writes, InsertGeneratesKeysAndMovesTheNextKeyPastGivenOnes) {
  store.put_table(items, items_table({item(1, "a"), item(2, "b")}, true));
  const ir::PlanId source = values({{"Code", text_type()}}, {{Value::string("c")}});
  auto rows = run(*plan.add(ir::InsertNode{items, {}, source, ir::Returning::full}));
  ASSERT_TRUE(rows.has_value()) << rows.error().text();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0][0], Value::int64(3));
  EXPECT_EQ(after.at(items)->next_key(), 4);

  store.put_table(items, items_table({item(1, "a"), item(2, "b")}, true));
  plan = {};
  const ir::PlanId given = values({{"Id", int_type()}, {"Code", text_type()}},
                                  {{Value::int64(10), Value::string("x")}, {Value::int64(5), Value::string("y")}});
  ASSERT_TRUE(run(*plan.add(ir::InsertNode{items, {}, given, ir::Returning::nothing})).has_value());
  EXPECT_EQ(after.at(items)->next_key(), 11);
  EXPECT_EQ(rows_after().size(), 4u);
  EXPECT_EQ(rows_after()[3][0], Value::int64(5));
}

TEST_F(Writes, InsertRefusesDuplicatesNullKeysAndTooManyRows) {
  store.put_table(items, items_table({item(1, "a")}));
  expect_error(run(*plan.add(ir::InsertNode{items, {}, id_code_rows({{Value::int64(1), Value::string("z")}}),
                                            ir::Returning::full})),
               "conflict: Items@mem already has a row with key (1)");
  plan = {};
  expect_error(run(*plan.add(ir::InsertNode{
                   items, {}, id_code_rows({{Value::int64(7), Value::string("x")}, {Value::int64(7), Value::string("y")}}),
                   ir::Returning::full})),
               "conflict: Items@mem already has a row with key (7)");
  EXPECT_EQ(store.rows(items).size(), 1u);  // the failed run left the store alone
  plan = {};
  expect_error(run(*plan.add(ir::InsertNode{items, {}, id_code_rows({{Value::null(), Value::string("x")}}),
                                            ir::Returning::full})),
               "conflict: column `Id` of Items@mem cannot be null");
  plan = {};
  ctx.limits.max_insert_rows = 2;
  std::vector<Row> three{{Value::int64(4), Value::string("d")}, {Value::int64(5), Value::string("e")},
                         {Value::int64(6), Value::string("f")}};
  expect_error(run(*plan.add(ir::InsertNode{items, {}, id_code_rows(three), ir::Returning::full})),
               "query too expensive: an insert has 3 source rows, more than 2; split the insert or raise "
               "`limits.max_insert_rows`");
  plan = {};
  three.pop_back();
  EXPECT_TRUE(run(*plan.add(ir::InsertNode{items, {}, id_code_rows(three), ir::Returning::full})).has_value());
}

TEST_F(Writes, InsertReturnsKeysInColumnOrderAndRecordsChanges) {
  store.put_table(items, items_table({}));
  auto rows = run(*plan.add(ir::InsertNode{items, {}, id_code_rows({{Value::int64(3), Value::string("c")}}),
                                           ir::Returning::keys}));
  ASSERT_TRUE(rows.has_value()) << rows.error().text();
  EXPECT_EQ(*rows, (std::vector<Row>{{Value::int64(3)}}));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].inserted, (std::vector<std::vector<Value>>{{Value::int64(3)}}));
  ASSERT_EQ(written.size(), 1u);
}

TEST_F(Writes, AnInsertFromAnEmptySourceSucceedsWithoutItsTable) {
  const ir::SourceRef missing{ir::SharedText("Missing"), ir::SharedText("mem")};
  store.put_table(missing, items_table({}));  // known to compilation only
  const ir::PlanId source = id_code_rows({});
  const ir::PlanId insert = *plan.add(ir::InsertNode{missing, {}, source, ir::Returning::full});
  auto snapshot = store.snapshot();
  TableSource tables(snapshot);
  auto program = compile_program_2(plan, insert, tables, ir::PlanLimits{10000, 10000});
  ASSERT_TRUE(program.has_value()) << program.error().text();
  WriteRun write(std::make_shared<const ResidualProgram>(std::move(*program)), TableMap{}, ctx);
  auto rows = apply_insert(write, insert);
  ASSERT_TRUE(rows.has_value()) << rows.error().text();
  EXPECT_TRUE(rows->empty());
}

TEST_F(Writes, UpsertMatchesUnderTheKeyCollation) {
  const ir::Collation ci{{ir::CollationName::Kind::codepoint, {}}, ir::CaseMode::insensitive};
  store.put_table(items, items_table({item(1, "ABC", 5), item(2, "xyz", 6)}));
  const ir::PlanId source = values({{"Id", int_type()}, {"Code", text_type()}, {"Qty", int_type()}},
                                   {{Value::int64(1), Value::string("abc"), Value::int64(9)},
                                    {Value::int64(3), Value::string("new"), Value::int64(1)}});
  auto rows = run(*plan.add(ir::UpsertNode{items, {ir::KeyField{ci, ir::SharedText("Code")}}, source, ir::Returning::full}));
  ASSERT_TRUE(rows.has_value()) << rows.error().text();
  const auto stored = rows_after();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0], item(1, "abc", 9));  // updated in place, the source's text stored
  EXPECT_EQ(stored[2], item(3, "new", 1));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].updated.size(), 1u);
  EXPECT_TRUE(changes[0].rekeyed.empty());
  EXPECT_EQ(changes[0].inserted.size(), 1u);
}

TEST_F(Writes, AnUpsertWithANullKeyFieldInsertsItsRow) {
  const ir::Collation cs{{ir::CollationName::Kind::codepoint, {}}, ir::CaseMode::sensitive};
  store.put_table(items, items_table({{Value::int64(1), Value::null(), Value::null(), Value::null()}}));
  const ir::PlanId source = id_code_rows({{Value::int64(2), Value::null()}});
  auto rows = run(*plan.add(ir::UpsertNode{items, {ir::KeyField{cs, ir::SharedText("Code")}}, source, ir::Returning::full}));
  ASSERT_TRUE(rows.has_value()) << rows.error().text();
  EXPECT_EQ(rows_after().size(), 2u);  // a null never matches, not even the stored null
  EXPECT_EQ(changes[0].inserted.size(), 1u);
}

TEST_F(Writes, UpsertRefusals) {
  const ir::Collation ci{{ir::CollationName::Kind::codepoint, {}}, ir::CaseMode::insensitive};
  struct Case {
    std::vector<Row> stored;
    std::vector<Row> source;  // Id, Code
    std::string_view error;
  };
  const Case cases[] = {
      {{}, {{Value::int64(1), Value::string("A")}, {Value::int64(2), Value::string("a")}},
       "conflict: the source of Upsert plan#1 has more than one row with key ('a') for Items@mem"},
      {{item(1, "dup"), item(2, "DUP")}, {{Value::int64(3), Value::string("Dup")}},
       "conflict: upsert key (Code) matches 2 rows of Items@mem"},
      {{item(1, "a"), item(2, "b")}, {{Value::int64(2), Value::string("a")}},
       "conflict: an upsert would give two rows of Items@mem the same key"},
      {{item(1, "a")}, {{Value::int64(1), Value::string("new")}},
       "conflict: Items@mem already has a row with this primary key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    store.put_table(items, items_table(c.stored));
    plan = {};
    const ir::PlanId source = id_code_rows(c.source);
    expect_error(run(*plan.add(ir::UpsertNode{items, {ir::KeyField{ci, ir::SharedText("Code")}}, source, ir::Returning::full})),
                 c.error);
  }
}

TEST_F(Writes, UpsertNeverStoresANullKeyAndHonoursTheInsertLimit) {
  // Id is nullable here so that only the upsert's own rule can refuse the null key.
  MemTable nullable_key({{ir::SharedText("Id"), int_type(), std::nullopt, true},
                         {ir::SharedText("Code"), text_type(), std::nullopt, true},
                         {ir::SharedText("Qty"), int_type(), std::nullopt, true},
                         {ir::SharedText("Price"), double_type(), std::nullopt, true}},
                        {ir::SharedText("Id")});
  store.put_table(items, *MemTable::load_rows(std::move(nullable_key), std::vector<Row>{item(1, "a")}));
  const ir::Collation cs{{ir::CollationName::Kind::codepoint, {}}, ir::CaseMode::sensitive};
  const ir::PlanId source = id_code_rows({{Value::null(), Value::string("a")}});
  expect_error(run(*plan.add(ir::UpsertNode{items, {ir::KeyField{cs, ir::SharedText("Code")}}, source, ir::Returning::full})),
               "conflict: an upsert would make a key of Items@mem null");

  store.put_table(items, items_table({}));
  plan = {};
  ctx.limits.max_insert_rows = 1;
  const ir::PlanId two = id_code_rows({{Value::int64(1), Value::string("a")}, {Value::int64(2), Value::string("b")}});
  expect_error(run(*plan.add(ir::UpsertNode{items, {ir::KeyField{cs, ir::SharedText("Code")}}, two, ir::Returning::full})),
               "query too expensive: an upsert has 2 source rows, more than 1; split the upsert or raise "
               "`limits.max_insert_rows`");
}

TEST_F(Writes, UpdateSwapsAssignmentsIncrementsAndRekeys) {
  auto swap = [&] {
    return *plan.add(ir::UpdateNode{std::nullopt, items,
                                    {{ir::SharedText("Id"), field("Qty")}, {ir::SharedText("Qty"), field("Id")}},
                                    {},
                                    ir::WhereSelector{lit(Value::boolean(true))},
                                    ir::Returning::keys});
  };
  store.put_table(items, items_table({item(1, "a", 5), item(2, "b", std::nullopt)}));
  // Row 2 would get a null Id from its Qty: refused before anything changes.
  expect_error(run(swap()), "conflict: column `Id` of Items@mem cannot be null");

  store.put_table(items, items_table({item(1, "a", 5), item(2, "b", 7)}));
  plan = {};
  auto rows = run(swap());
  ASSERT_TRUE(rows.has_value()) << rows.error().text();
  // Every assignment reads the stored row, so the two columns swap.
  EXPECT_EQ(rows_after(), (std::vector<Row>{item(5, "a", 1), item(7, "b", 2)}));
  EXPECT_EQ(*rows, (std::vector<Row>{{Value::int64(5)}, {Value::int64(7)}}));
  ASSERT_EQ(changes[0].rekeyed.size(), 2u);
  EXPECT_EQ(changes[0].rekeyed[0].first, std::vector<Value>{Value::int64(1)});
  EXPECT_EQ(changes[0].rekeyed[0].second, std::vector<Value>{Value::int64(5)});

  store.put_table(items, items_table({item(1, "a", 5), item(2, "b", std::nullopt)}));
  plan = {};
  ASSERT_TRUE(run(*plan.add(ir::UpdateNode{std::nullopt, items, {}, {{ir::SharedText("Qty"), 100}},
                                           ir::WhereSelector{lit(Value::boolean(true))}, ir::Returning::nothing}))
                  .has_value());
  EXPECT_EQ(rows_after(), (std::vector<Row>{item(1, "a", 105), item(2, "b", std::nullopt)}));
  EXPECT_TRUE(changes[0].rekeyed.empty());
  EXPECT_EQ(changes[0].updated.size(), 2u);
}

TEST_F(Writes, UpdateRefusals) {
  struct Case {
    std::vector<Row> stored;
    std::vector<std::pair<std::string_view, Value>> set;
    std::vector<ir::Increment> increments;
    std::string_view error;
  };
  const Case cases[] = {
      {{item(1, "a"), item(2, "b")}, {{"Id", Value::int64(9)}}, {},
       "conflict: an update would give two rows of Items@mem the same key"},
      {{item(1, "a", std::numeric_limits<std::int64_t>::max())}, {}, {{ir::SharedText("Qty"), 1}},
       "evaluation error: int64 overflow incrementing `Qty`"},
      {{{Value::int64(1), Value::string("a"), Value::double_(1.5), Value::null()}}, {}, {{ir::SharedText("Qty"), 1}},
       "backend error: internal error at plan#0: `Qty` holds Double(1.5), not an int64"},
      {{item(1, "a"), item(2, "b")}, {{"Code", Value::null()}}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    store.put_table(items, items_table(c.stored));
    plan = {};
    ir::UpdateNode update;
    update.target = items;
    update.selector = ir::WhereSelector{lit(Value::boolean(true))};
    for (const auto& [name, value] : c.set) update.set.push_back({ir::SharedText(name), lit(value)});
    update.increments = c.increments;
    update.returning = ir::Returning::nothing;
    auto result = run(*plan.add(std::move(update)));
    if (c.error.empty()) {
      // A nullable column that is not part of the key may become null.
      EXPECT_TRUE(result.has_value()) << result.error().text();
      continue;
    }
    ASSERT_FALSE(result.has_value());
    // Internal errors reach clients as backend errors; compare the converted text.
    EXPECT_EQ(result.error().code() == ErrorCode::internal ? result.error().to_exec_error().text() : result.error().text(),
              c.error);
  }
}

TEST_F(Writes, KeySelectorsGuardsAndDeletes) {
  const ir::Collation ci{{ir::CollationName::Kind::codepoint, {}}, ir::CaseMode::insensitive};
  MemTable by_code({{ir::SharedText("Code"), text_type(), std::nullopt, false},
                    {ir::SharedText("Qty"), int_type(), std::nullopt, true}},
                   {ir::SharedText("Code")});
  store.put_table(items, *MemTable::load_rows(std::move(by_code),
                                              std::vector<Row>{{Value::string("ab"), Value::int64(1)},
                                                               {Value::string("AB"), Value::int64(2)},
                                                               {Value::string("cd"), Value::int64(3)}}));
  auto delete_where = [&](ir::WriteSelector selector, std::optional<ir::Precondition> precondition = std::nullopt) {
    return *plan.add(ir::DeleteNode{std::move(precondition), items, std::move(selector)});
  };
  // Two stored keys equal under the selector's collation: refused.
  expect_error(run(delete_where(ir::ByKeySelector{{ir::KeyExpr{ci, ir::SharedText("Code"), lit(Value::string("Ab"))}}})),
               "conflict: the key selector of plan#0 matches 2 rows of the target");
  plan = {};
  // A null key value selects nothing and fails with nothing.
  auto none = run(delete_where(ir::ByKeySelector{{ir::KeyExpr{std::nullopt, ir::SharedText("Code"), lit(Value::null())}}}));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(written.empty());
  ASSERT_EQ(changes.size(), 1u);  // an empty change record still exists
  plan = {};
  // A guard that is not true for a selected row fails the whole delete.
  const ir::ExprId qty_below_3 = *plan.exprs().add(ir::CompareExpr{ir::CompareOp::lt, field("Qty"), lit(Value::int64(2)), std::nullopt});
  expect_error(run(delete_where(ir::WhereSelector{lit(Value::boolean(true))}, ir::IfPrecondition{qty_below_3})),
               "precondition failed on Items@mem");
  plan = {};
  auto etag = run(delete_where(ir::WhereSelector{lit(Value::boolean(true))}, ir::IfMatch{}));
  ASSERT_FALSE(etag.has_value());
  EXPECT_EQ(etag.error().text(), "unsupported: ETag preconditions: the in-memory tables have no entity tags");
  plan = {};
  const ir::ExprId odd = *plan.exprs().add(ir::CompareExpr{ir::CompareOp::ne, field("Qty"), lit(Value::int64(2)), std::nullopt});
  auto deleted = run(delete_where(ir::WhereSelector{odd}));
  ASSERT_TRUE(deleted.has_value()) << deleted.error().text();
  EXPECT_EQ(rows_after(), (std::vector<Row>{{Value::string("AB"), Value::int64(2)}}));
  EXPECT_EQ(changes[0].deleted, (std::vector<std::vector<Value>>{{Value::string("ab")}, {Value::string("cd")}}));
  EXPECT_EQ(store.rows(items).size(), 3u);  // the published store is untouched until a commit
}

}  // namespace
}  // namespace vorel::residual

namespace vorel::residual {
namespace {

TEST_F(Writes, NestedInsertsReceiveTheParentsGeneratedKey) {
  const ir::SourceRef lines{ir::SharedText("Lines"), ir::SharedText("mem")};
  store.put_table(items, items_table({item(4, "old")}, true));
  MemTable line_table({{ir::SharedText("OrderId"), int_type(), std::nullopt, false},
                       {ir::SharedText("LineNo"), int_type(), std::nullopt, false}},
                      {ir::SharedText("OrderId"), ir::SharedText("LineNo")});
  store.put_table(lines, std::move(line_table));

  const ir::PlanId child_rows = values({{"LineNo", int_type()}}, {{Value::int64(1)}, {Value::int64(2)}});
  const ir::PlanId child = *plan.add(ir::InsertNode{lines, {}, child_rows, ir::Returning::nothing});
  const ir::PlanId parents = values({{"Code", text_type()}}, {{Value::string("first")}, {Value::string("second")}});
  auto link = [&](std::uint32_t parent_row, ir::PlanId node) {
    ir::Navigation navigation{ir::SharedText("Lines"), lines,
                              {ir::KeyPair{ir::SharedText("Id"), ir::SharedText("OrderId"), std::nullopt}},
                              ir::Cardinality{}};
    return ir::NestedInsert{std::move(navigation), parent_row, node};
  };
  const ir::PlanId root = *plan.add(ir::InsertNode{items, {link(1, child)}, parents, ir::Returning::keys});
  auto rows = run(root);
  ASSERT_TRUE(rows.has_value()) << rows.error().text();
  // Only the top-level rows come back; the second parent got the generated key 6.
  EXPECT_EQ(*rows, (std::vector<Row>{{Value::int64(5)}, {Value::int64(6)}}));
  const auto& stored_lines = *after.at(lines)->rows();
  ASSERT_EQ(stored_lines.size(), 2u);
  EXPECT_EQ(stored_lines.row(0), (Row{Value::int64(6), Value::int64(1)}));
  EXPECT_EQ(stored_lines.row(1), (Row{Value::int64(6), Value::int64(2)}));
  ASSERT_EQ(changes.size(), 2u);  // Items and Lines, sorted by name
  EXPECT_EQ(changes[0].target.set, ir::SharedText("Items"));
  EXPECT_EQ(changes[1].inserted.size(), 2u);
}

}  // namespace
}  // namespace vorel::residual
