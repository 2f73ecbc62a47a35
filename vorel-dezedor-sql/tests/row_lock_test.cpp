#include <vorel/sql/row_lock.hpp>

#include <gtest/gtest.h>

#include "lower_fixture.hpp"

namespace {

using vorel::ir::SharedText;
using vorel::ir::Value;
using namespace vorel::sql;
using vorel::sql::testing::Fixture;
using vorel::sql::testing::type;

struct LockFixture : Fixture {
  vorel::ir::PlanColumns row_types;
  std::shared_ptr<SqlTable> table = [] {
    auto t = std::make_shared<SqlTable>();
    t->schema = "main";
    t->name = "People";
    t->columns = {
        {type("int64"), SharedText("Id"), "id", std::nullopt, ColumnStorage::native()},
        {type("string"), SharedText("Name"), "name", std::nullopt, ColumnStorage::native()},
        {type("int64"), SharedText("Age"), "age", std::nullopt, ColumnStorage::native()},
    };
    t->key = {"Id"};
    t->written = {SharedText("Id")};
    t->reference = {SharedText("People"), SharedText("db")};
    return t;
  }();
  TableResolver tables_of = [this](const vorel::ir::SourceRef& ref) -> std::shared_ptr<const SqlTable> {
    return ref.set.view() == "People" ? table : nullptr;
  };
  LowerCtx ctx(const Dialect& dialect) {
    target.dialect = &dialect;
    return LowerCtx(target, plan, row_types, tables, facts);
  }
  vorel::ir::PlanId expand_over(vorel::ir::PlanId input) {
    vorel::ir::ExpandNode node;
    node.input = input;
    node.each = scan("Pets");
    node.name = SharedText("Pets");
    return add(std::move(node));
  }
};

const LockRequest rows{LockRequest::Mode::rows, {}};

TEST(PlanRowLock, FormsPerDialect) {
  LockFixture f;
  auto read = f.filter(f.scan("People"), "(eq $Id 5)");
  struct Case {
    std::string label;
    const Dialect* dialect;
    vorel::ir::PlanId root;
    LockRequest request;
    bool weak_table_known;
    std::string expected;  // "none", "suffix:<text>" or the lock statement's text
  };
  const LockRequest name_only{LockRequest::Mode::for_write, {SharedText("Name")}};
  const LockRequest key_write{LockRequest::Mode::for_write, {SharedText("Id")}};
  const std::string pg_lock =
      "SELECT CAST(\"main\".\"People\".\"id\" AS text) FROM \"main\".\"People\" WHERE ((\"main\".\"People\".\"id\" = ?))";
  const std::vector<Case> cases = {
      {"no mode", &postgres_dialect(), read, {}, false, "none"},
      {"SQLite has no row locks", &sqlite_dialect(), read, rows, false, "none"},
      {"PostgreSQL locks by statement", &postgres_dialect(), read, rows, true, pg_lock + " FOR UPDATE"},
      {"a write of non-key columns locks weakly", &postgres_dialect(), read, name_only, true,
       pg_lock + " FOR NO KEY UPDATE"},
      {"a write of a key column locks fully", &postgres_dialect(), read, key_write, true, pg_lock + " FOR UPDATE"},
      {"a table the core does not know locks fully", &postgres_dialect(), read, name_only, false,
       pg_lock + " FOR UPDATE"},
      {"MariaDB suffixes a direct read", &mariadb_dialect(), read, rows, false, "suffix: FOR UPDATE"},
      {"MariaDB locks an expanded read by statement", &mariadb_dialect(), f.expand_over(read), rows, false,
       "SELECT `main`.`People`.`id` FROM `main`.`People` WHERE ((`main`.`People`.`id` = ?)) FOR UPDATE"},
  };
  for (const auto& c : cases) {
    SqlBackendCore core(*c.dialect);
    if (c.weak_table_known) core.set_key_columns("main.People", {"id"});
    auto ctx = f.ctx(*c.dialect);
    auto plan = plan_row_lock(ctx, c.root, c.request, f.tables_of, &core);
    ASSERT_TRUE(plan) << c.label << ": " << plan.error().text();
    std::string got = std::visit(
        [](const auto& p) -> std::string {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, NoLock>) return "none";
          else if constexpr (std::is_same_v<T, LockSuffix>) return "suffix:" + p.text;
          else return p.statement.debug_text();
        },
        *plan);
    EXPECT_EQ(got, c.expected) << c.label;
  }
}

TEST(PlanRowLock, Refusals) {
  LockFixture f;
  auto people = f.scan("People");
  auto union_read = f.add(vorel::ir::UnionNode{{people, f.scan("People")}});
  auto unexpressible = f.filter(f.scan("People"), "(eq $Missing 5)");
  const std::vector<std::pair<vorel::ir::PlanId, std::string>> cases = {
      {union_read, "unsupported: a locked read reads the rows of one table, selected by filters over its columns"},
      {people, "unsupported: a locked read selects its rows with a filter"},
      {unexpressible, "unsupported: a locked read selects its rows by the columns of its table"},
  };
  for (const auto& [root, error] : cases) {
    auto ctx = f.ctx(postgres_dialect());
    auto plan = plan_row_lock(ctx, root, rows, f.tables_of, nullptr);
    ASSERT_FALSE(plan) << error;
    EXPECT_EQ(plan.error().text(), error);
  }
}

TEST(CaptureLockedKeys, OnlyAWholeConstantKeyCounts) {
  LockFixture f;
  f.facts.params[2] = Value::int64(9);
  struct Case {
    std::string filter;
    std::optional<std::int64_t> key;
  };
  const std::vector<Case> cases = {
      {"(eq $Id 5)", 5},
      {"(eq 5 $Id)", 5},
      {"(and (eq $Id (param 2 int64)) (gt $Age 3))", std::nullopt},
      {"(and (eq $Id 5) (eq $Name 'x'))", std::nullopt},
      {"(and (eq $Id 5) (eq $Id 6))", std::nullopt},
      {"(and (eq $Id 5) (eq $Id 5))", 5},
      {"(eq $Id (param 2 int64))", 9},
      {"(eq $Name 'x')", std::nullopt},
      {"(gt $Id 5)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto root = f.filter(f.scan("People"), c.filter);
    auto ctx = f.ctx(postgres_dialect());
    auto key = capture_locked_keys(ctx, root, rows, f.tables_of);
    ASSERT_EQ(key.has_value(), c.key.has_value()) << c.filter;
    if (key) {
      EXPECT_EQ(key->key, (Row{Value::int64(*c.key)})) << c.filter;
      EXPECT_EQ(key->kind, LockedRow::Kind::whole);
      EXPECT_EQ(key->table, f.table->reference);
    }
  }
  auto root = f.filter(f.scan("People"), "(eq $Id 5)");
  auto ctx = f.ctx(postgres_dialect());
  EXPECT_FALSE(capture_locked_keys(ctx, root, {}, f.tables_of)) << "no lock mode records nothing";
  auto for_write = capture_locked_keys(ctx, root, {LockRequest::Mode::for_write, {SharedText("Name")}}, f.tables_of);
  ASSERT_TRUE(for_write);
  EXPECT_EQ(for_write->kind, LockedRow::Kind::columns);
  EXPECT_EQ(for_write->columns, (std::vector<std::string>{"Name"}));
}

}  // namespace
