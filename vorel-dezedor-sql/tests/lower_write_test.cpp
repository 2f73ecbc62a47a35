#include <vorel/sql/lower_write.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lower_fixture.hpp"
#include "recording_connection.hpp"

namespace {

using vorel::ir::SharedText;
using vorel::ir::Value;
using namespace vorel::sql;
using vorel::sql::testing::Fixture;
using vorel::sql::testing::RecordingConnection;
using vorel::sql::testing::type;

std::shared_ptr<SqlTable> people() {
  auto t = std::make_shared<SqlTable>();
  t->schema = "main";
  t->name = "People";
  t->columns = {
      {type("int64"), SharedText("Id"), "id", std::nullopt, ColumnStorage::native()},
      {type("string"), SharedText("Name"), "name", std::nullopt, ColumnStorage::native()},
      {type("int64"), SharedText("Age"), "age", std::nullopt, ColumnStorage::native()},
      {type("boolean"), SharedText("Flag"), "flag", std::nullopt, ColumnStorage::bool_texts("Y", "N")},
      {type("int64"), SharedText("Legacy"), "legacy", std::nullopt, ColumnStorage::of(ColumnStorage::Kind::read_as_text)},
  };
  t->key = {"Id"};
  t->written = {SharedText("Id")};
  t->reference = {SharedText("People"), SharedText("db")};
  return t;
}

struct WriteFixture : Fixture {
  vorel::ir::PlanColumns row_types;
  std::shared_ptr<SqlTable> table = people();
  LowerCtx ctx(const Dialect& dialect) {
    target.dialect = &dialect;
    return LowerCtx(target, plan, row_types, tables, facts);
  }
  vorel::ir::WriteSelector by_key(std::string_view value, std::string name = "Id") {
    return vorel::ir::ByKeySelector{{vorel::ir::KeyExpr{std::nullopt, SharedText(name), expr(value)}}};
  }
  vorel::ir::UpdateNode update(vorel::ir::WriteSelector selector, std::vector<std::pair<std::string, std::string>> set,
                               std::vector<vorel::ir::Increment> increments = {}) {
    vorel::ir::UpdateNode node;
    node.target = {SharedText("People"), SharedText("db")};
    node.selector = std::move(selector);
    for (auto& [name, value] : set) node.set.push_back({SharedText(name), expr(value)});
    node.increments = std::move(increments);
    node.returning = vorel::ir::Returning::nothing;
    return node;
  }
};

TEST(LowerWrite, UpdateByKey) {
  WriteFixture f;
  auto node = f.update(f.by_key("5"), {{"Name", "'x'"}});
  auto ctx = f.ctx(postgres_dialect());
  auto lowered = lower_write(ctx, *f.table, node, nullptr);
  ASSERT_TRUE(lowered) << lowered.error().text();
  EXPECT_EQ(lowered->key_predicate.debug_text(), "((\"main\".\"People\".\"id\" = ?))");
  ASSERT_EQ(lowered->returned.size(), 2u);
  EXPECT_EQ(lowered->returned[1].sql.debug_text(), "\"main\".\"People\".\"id\"");
  ASSERT_TRUE(lowered->set_list);
  EXPECT_EQ(lowered->set_list->debug_text(), "UPDATE \"main\".\"People\" SET \"name\" = ?");
  EXPECT_FALSE(lowered->has_precondition);
  EXPECT_TRUE(lowered->key_selector);
}

TEST(LowerWrite, AssignedKeyIsReadAfterTheUpdate) {
  WriteFixture f;
  auto node = f.update(f.by_key("5"), {{"Id", "6"}});
  auto ctx = f.ctx(sqlite_dialect());
  auto lowered = lower_write(ctx, *f.table, node, nullptr);
  ASSERT_TRUE(lowered) << lowered.error().text();
  ASSERT_EQ(lowered->returned.size(), 2u);
  EXPECT_EQ(lowered->returned[0].sql.debug_text(), "\"main\".\"People\".\"id\"");
  EXPECT_EQ(lowered->returned[1].sql.debug_text(), "?");
}

TEST(LowerWrite, IncrementsAndTheirRefusal) {
  WriteFixture f;
  auto ctx = f.ctx(postgres_dialect());
  auto ok = lower_write(ctx, *f.table, f.update(f.by_key("5"), {}, {{SharedText("Age"), 2}}), nullptr);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->set_list->debug_text(), "UPDATE \"main\".\"People\" SET \"age\" = \"age\" + ?");
  EXPECT_EQ(std::get<Value>(ok->set_list->pieces()[1]), Value::int64(2));
  for (const char* field : {"Name", "Legacy"}) {
    auto refused = lower_write(ctx, *f.table, f.update(f.by_key("5"), {}, {{SharedText(field), 1}}), nullptr);
    ASSERT_FALSE(refused) << field;
    EXPECT_EQ(refused.error().text(),
              fmt::format("unsupported: incrementing {}, which is not a natively stored int64", field));
  }
  auto nothing = lower_write(ctx, *f.table, f.update(f.by_key("5"), {}), nullptr);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->set_list.has_value());
}

TEST(LowerWrite, PreconditionVerdictFollowsTheWrittenColumns) {
  WriteFixture f;
  auto ctx = f.ctx(postgres_dialect());
  vorel::ir::Precondition pre = vorel::ir::IfPrecondition{f.expr("(gt $Age 1)")};
  auto del = lower_delete_target(ctx, *f.table, f.by_key("5"), pre);
  ASSERT_TRUE(del) << del.error().text();
  EXPECT_TRUE(del->has_precondition);
  EXPECT_EQ(del->precondition_index, 1u);
  EXPECT_TRUE(del->returned[1].sql.debug_text().ends_with(" IS TRUE)")) << del->returned[1].sql.debug_text();
  auto node = f.update(f.by_key("5"), {{"Name", "'x'"}});
  node.precondition = pre;
  auto upd = lower_write(ctx, *f.table, node, nullptr);
  ASSERT_TRUE(upd);
  EXPECT_EQ(upd->precondition_index, 2u);
  node.precondition = vorel::ir::IfMatch{};
  auto etag = lower_write(ctx, *f.table, node, nullptr);
  ASSERT_FALSE(etag);
  EXPECT_EQ(etag.error().text(), "unsupported: ETag preconditions");
}

TEST(LowerWrite, StringKeysCompareUnderTheBinaryCollation) {
  WriteFixture f;
  f.table->written = {SharedText("Name")};
  auto ctx = f.ctx(postgres_dialect());
  auto del = lower_delete_target(ctx, *f.table, f.by_key("'a'", "Name"), std::nullopt);
  ASSERT_TRUE(del) << del.error().text();
  EXPECT_EQ(del->key_predicate.debug_text(), "((((\"main\".\"People\".\"name\") COLLATE \"C\") = ?))");
}

TEST(LowerWrite, Refusals) {
  WriteFixture f;
  auto ctx = f.ctx(postgres_dialect());
  struct Case {
    std::string label;
    vorel::ir::UpdateNode node;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"unbound parameter", f.update(f.by_key("5"), {{"Name", "(param 3 string)"}}),
                   "evaluation error: param#3 has no value bound"});
  cases.push_back({"unknown key", f.update(f.by_key("5", "Nope"), {{"Name", "'x'"}}), "internal error: no column Nope"});
  cases.push_back({"unknown column", f.update(f.by_key("5"), {{"Nope", "'x'"}}), "internal error: no column Nope"});
  for (const auto& c : cases) {
    auto lowered = lower_write(ctx, *f.table, c.node, nullptr);
    ASSERT_FALSE(lowered) << c.label;
    EXPECT_EQ(lowered.error().text(), c.error) << c.label;
  }
}

TEST(LowerWrite, WeakLockOnlyWhenTheTableIsKnownAndNoKeyColumnIsWritten) {
  WriteFixture f;
  auto ctx = f.ctx(postgres_dialect());
  SqlBackendCore core(postgres_dialect());
  auto node = f.update(f.by_key("5"), {{"Name", "'x'"}});
  auto unknown = lower_write(ctx, *f.table, node, &core);
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->weak_lock);
  core.set_key_columns("main.People", {"id"});
  auto weak = lower_write(ctx, *f.table, node, &core);
  ASSERT_TRUE(weak);
  EXPECT_TRUE(weak->weak_lock);
  auto strong = lower_write(ctx, *f.table, f.update(f.by_key("5"), {{"Id", "7"}}), &core);
  ASSERT_TRUE(strong);
  EXPECT_FALSE(strong->weak_lock);
}

TEST(RunWriteNode, InsertFromValuesWithinTheLimit) {
  WriteFixture f;
  auto values = f.add(vorel::ir::ValuesNode{{vorel::ir::ColumnDecl{type("int64"), std::nullopt, SharedText("Id")},
                                             vorel::ir::ColumnDecl{type("string"), std::nullopt, SharedText("Name")}},
                                            {{f.expr("1"), f.expr("'a'")}, {f.expr("2"), f.expr("(param 1 string)")}}});
  f.facts.params[1] = Value::string("b");
  auto insert = f.add(vorel::ir::InsertNode{{SharedText("People"), SharedText("db")}, {}, values, vorel::ir::Returning::full});
  auto ctx = f.ctx(sqlite_dialect());
  TableResolver resolve = [&](const vorel::ir::SourceRef&) { return f.table; };
  RecordingConnection lite(sqlite_dialect());
  lite.answer_rows({{Value::int64(1), Value::string("a"), Value(), Value::string("Y"), Value()},
                    {Value::int64(2), Value::string("b"), Value(), Value::string("N"), Value()}});
  auto done = run_write_node(ctx, lite, insert, {}, resolve, {}, nullptr);
  ASSERT_TRUE(done) << done.error().text();
  ASSERT_EQ(lite.log.size(), 1u);
  EXPECT_TRUE(lite.log[0].sql.starts_with("INSERT INTO \"main\".\"People\" (\"id\", \"name\") VALUES (?1, ?2), (?3, ?4)"))
      << lite.log[0].sql;
  EXPECT_EQ(lite.log[0].params[3], Value::string("b"));
  ASSERT_EQ(done->rows.size(), 2u);
  EXPECT_EQ(done->rows[1][3], Value::boolean(false)) << "the stored text reads as the boolean";
  EXPECT_EQ(done->written.find(f.table->reference)->inserted.size(), 2u);

  RecordingConnection refused(sqlite_dialect());
  auto over = run_write_node(ctx, refused, insert, {}, resolve, WriteLimits{.max_insert_rows = 1}, nullptr);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(),
            "query too expensive: an insert of 2 rows is more than 1; split it or raise `limits.max_insert_rows`");
  EXPECT_TRUE(refused.log.empty());
}

TEST(RunWriteNode, StoredTextThatIsNeitherBooleanTextIsAnError) {
  WriteFixture f;
  auto values = f.add(vorel::ir::ValuesNode{{vorel::ir::ColumnDecl{type("int64"), std::nullopt, SharedText("Id")}},
                                            {{f.expr("1")}}});
  auto insert = f.add(vorel::ir::InsertNode{{SharedText("People"), SharedText("db")}, {}, values, vorel::ir::Returning::full});
  auto ctx = f.ctx(sqlite_dialect());
  TableResolver resolve = [&](const vorel::ir::SourceRef&) { return f.table; };
  RecordingConnection lite(sqlite_dialect());
  lite.answer_rows({{Value::int64(1), Value(), Value(), Value::string("maybe"), Value()}});
  auto done = run_write_node(ctx, lite, insert, {}, resolve, {}, nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(),
            "evaluation error: column `Flag`: value maybe is neither `Y` nor `N`, the texts of this boolean; correct "
            "the data, or declare the property Edm.String");
}

TEST(RunWriteNode, DeleteByKeyThatAnEarlierLockHolds) {
  WriteFixture f;
  auto del = f.add(vorel::ir::DeleteNode{std::nullopt, {SharedText("People"), SharedText("db")}, f.by_key("5")});
  auto ctx = f.ctx(postgres_dialect());
  TableResolver resolve = [&](const vorel::ir::SourceRef&) { return f.table; };
  std::vector<LockedRow> locked = {{LockedRow::Kind::whole, {}, {Value::int64(5)}, f.table->reference}};
  RecordingConnection pg(postgres_dialect());
  pg.answer(std::uint64_t{1});
  auto done = run_write_node(ctx, pg, del, locked, resolve, {}, nullptr);
  ASSERT_TRUE(done) << done.error().text();
  ASSERT_EQ(pg.log.size(), 1u);
  EXPECT_EQ(pg.log[0].sql, "DELETE FROM \"main\".\"People\" WHERE ((\"main\".\"People\".\"id\" = $1))");
  EXPECT_EQ(done->written.find(f.table->reference)->deleted, (std::vector<Row>{{Value::int64(5)}}));

  RecordingConnection unlocked(postgres_dialect());
  ASSERT_TRUE(run_write_node(ctx, unlocked, del, {}, resolve, {}, nullptr));
  EXPECT_TRUE(unlocked.log[0].sql.ends_with(" FOR UPDATE")) << "without a lock record the row is read first";

  auto scan = f.scan("People");
  auto not_a_write = run_write_node(ctx, pg, scan, {}, resolve, {}, nullptr);
  ASSERT_FALSE(not_a_write);
  EXPECT_EQ(not_a_write.error().text(), "unsupported: a Scan fragment");
}

}  // namespace
