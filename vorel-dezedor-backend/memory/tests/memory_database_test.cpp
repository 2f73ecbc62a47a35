#include <gtest/gtest.h>

#include <vorel/backend/memory_provider.hpp>
#include <vorel/backend/provider.hpp>
#include <vorel/backend/store_backend.hpp>
#include <vorel/config/database_section.hpp>

#include "plan_builder.hpp"

namespace vorel::backend {
namespace {

using ir::Value;
using testing::PlanBuilder;
using testing::ref;

// Items(Id generated key, Name); Tags(Label) with a key that names no column; s.t(X).
std::vector<TableLayout> layouts() {
  const auto int64 = catalog::EdmType::of(catalog::EdmKind::int64);
  const auto text = catalog::EdmType::of(catalog::EdmKind::string);
  return {
      TableLayout{.name = "Items",
                  .columns = {{.property = "Id", .name = "Id", .type = int64, .nullable = false, .generated = true},
                              {.property = "Name", .name = "Name", .type = text}},
                  .primary_key = {"Id"}},
      TableLayout{.name = "Tags", .columns = {{.property = "Label", .name = "Label", .type = text}},
                  .primary_key = {"Label", "Missing"}},
      TableLayout{.name = "t", .columns = {{.property = "X", .name = "X", .type = int64}}, .schema = "s"},
  };
}

TableSeed item_seed() {
  TableSeed seeds;
  seeds[TableKey{.name = "Items"}] = {{Value::int64(5), Value::string("e")},
                                      {Value::int64(9), Value::string("i")},
                                      {Value::int64(7), Value::string("g")}};
  return seeds;
}

std::shared_ptr<OpenedDatabase> open(const std::vector<TableLayout>& tables, const TableSeed* seeds, bool reseed = false) {
  const config::DatabaseSection section{.kind = "memory"};
  auto opened = memory_provider()->open(
      OpenRequest{.database = "mem", .section = &section, .tables = tables, .seeds = seeds, .reseed = reseed});
  EXPECT_TRUE(opened.has_value());
  return *opened;
}

std::shared_ptr<const Backend> bind(const OpenedDatabase& database, std::vector<SetBinding> sets) {
  auto backend = database.bind(sets);
  EXPECT_TRUE(backend.has_value()) << backend.error();
  return *backend;
}

std::vector<residual::Row> drain(RowStream& stream, residual::Trailer* trailer = nullptr) {
  std::vector<residual::Row> rows;
  while (auto item = stream.next()) {
    if (auto* row = std::get_if<residual::Row>(&*item)) rows.push_back(std::move(*row));
    if (auto* end = std::get_if<residual::Trailer>(&*item); end && trailer) *trailer = *end;
    if (auto* error = std::get_if<ir::ExecError>(&*item)) ADD_FAILURE() << error->text();
  }
  return rows;
}

std::vector<residual::Row> read(const Backend& backend, const ir::SourceRef& set) {
  PlanBuilder b;
  const ir::PlanId root = b.scan(set);
  auto stream = backend.run(b.fragment("mem", root), {}, ExecContext{}, nullptr);
  EXPECT_TRUE(stream.has_value()) << stream.error().text();
  return stream ? drain(**stream) : std::vector<residual::Row>{};
}

// Inserts one row with only a name, so the key is generated; returns the rows the insert gave.
std::vector<residual::Row> insert_named(const Backend& backend, const ir::SourceRef& set, std::string_view name,
                                        residual::Trailer* trailer = nullptr) {
  PlanBuilder b;
  const ir::PlanId values = b.values({{"Name", testing::text_type()}}, {{Value::string(name)}});
  const ir::PlanId root = b.insert(set, values);
  auto stream = backend.run(b.fragment("mem", root), {}, ExecContext{}, nullptr);
  EXPECT_TRUE(stream.has_value()) << stream.error().text();
  return stream ? drain(**stream, trailer) : std::vector<residual::Row>{};
}

TEST(MemoryDatabase, CountsSeedRowsPerTableAndStartsTheGeneratedKeyPastThem) {
  const auto tables = layouts();
  const TableSeed seeds = item_seed();
  const auto database = open(tables, &seeds);
  EXPECT_EQ(database->seed_counts(), (SeedCounts{{TableKey{.name = "Items"}, 3},
                                                 {TableKey{.name = "Tags"}, 0},
                                                 {TableKey{.schema = "s", .name = "t"}, 0}}));
  const auto backend = bind(*database, {{ref("Items", "svc"), "Items"}});
  EXPECT_EQ(read(*backend, ref("Items", "svc")).size(), 3u);
  const auto inserted = insert_named(*backend, ref("Items", "svc"), "new");
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(inserted[0][0], Value::int64(10)) << "seeded 5, 9 and 7";

  const auto unseeded = open(tables, nullptr);
  const auto first = insert_named(*bind(*unseeded, {{ref("Items", "svc"), "Items"}}), ref("Items", "svc"), "a");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0][0], Value::int64(1));
}

TEST(MemoryDatabase, LeavesKeyNamesThatAreNotColumnsOutOfTheKey) {
  const auto tables = layouts();
  const auto database = open(tables, nullptr);
  const auto snapshot = dynamic_cast<const StoreBackend&>(*bind(*database, {})).store().snapshot();
  const auto& tags = snapshot->at(ref("Tags", "mem"));
  ASSERT_EQ(tags->key().size(), 1u);
  EXPECT_EQ(tags->key()[0].view(), "Label");
}

TEST(MemoryDatabase, StoresASchemaTableUnderItsQualifiedName) {
  const auto tables = layouts();
  const auto database = open(tables, nullptr);
  auto refused = database->bind(std::vector<SetBinding>{{ref("T", "svc"), "t"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "entity set `T`: no table `t`");
  EXPECT_TRUE(database->bind(std::vector<SetBinding>{{ref("T", "svc"), "s.t"}}).has_value());
}

TEST(MemoryDatabase, TwoSetsOverOneTableReadTheSameRowsAndBothSeeAWrite) {
  const auto tables = layouts();
  const TableSeed seeds = item_seed();
  const auto database = open(tables, &seeds);
  const auto backend = bind(*database, {{ref("Items", "svc"), "Items"}, {ref("Goods", "svc"), "Items"}});
  EXPECT_EQ(read(*backend, ref("Items", "svc")), read(*backend, ref("Goods", "svc")));

  residual::Trailer trailer;
  insert_named(*backend, ref("Goods", "svc"), "via goods", &trailer);
  std::vector<std::string> named;
  for (const auto& change : trailer.changes) {
    named.push_back(std::string(change.target.set.view()) + "@" + std::string(change.target.database.view()));
    EXPECT_EQ(change.inserted.size(), 1u);
  }
  EXPECT_EQ(named, (std::vector<std::string>{"Goods@svc", "Items@svc"})) << "in binding order, under the sets' names";
  EXPECT_EQ(read(*backend, ref("Items", "svc")).size(), 4u);
}

TEST(MemoryDatabase, RefusesToRunAReferenceWithoutATable) {
  const auto tables = layouts();
  const auto database = open(tables, nullptr);
  const auto backend = bind(*database, {{ref("Items", "svc"), "Items"}});
  PlanBuilder b;
  const ir::PlanId root = b.scan(ref("Other", "svc"));
  auto stream = backend->run(b.fragment("mem", root), {}, ExecContext{}, nullptr);
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().kind(), ir::ExecError::Kind::internal);
  EXPECT_EQ(stream.error().text(), "internal error: the memory database has no table for Other@svc");
  EXPECT_EQ(backend->capabilities(ref("Other", "svc")), empty_capabilities());
  EXPECT_EQ(backend->capabilities(ref("Items", "svc")), shared_residual_capabilities());
  EXPECT_EQ(backend->table_facts(ref("Other", "svc"))->query, nullptr);
  EXPECT_EQ(backend->table_facts(ref("Other", "svc"))->row_lock, TableFacts::undeclared_row_lock);
  EXPECT_EQ(backend->table_facts(ref("Items", "svc"))->row_lock, 3);
}

TEST(MemoryDatabase, ReseedPutsTablesBackAsLoadedOnlyWhenOffered) {
  const auto tables = layouts();
  const TableSeed seeds = item_seed();
  const auto offered = open(tables, &seeds, true);
  const auto backend = bind(*offered, {{ref("Items", "svc"), "Items"}});
  insert_named(*backend, ref("Items", "svc"), "gone after reseed");
  ASSERT_EQ(read(*backend, ref("Items", "svc")).size(), 4u);
  EXPECT_EQ(offered->reseed().kind, ReseedOutcome::Kind::done);
  EXPECT_EQ(read(*backend, ref("Items", "svc")).size(), 3u);
  const auto again = insert_named(*backend, ref("Items", "svc"), "again");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0][0], Value::int64(10)) << "the next key is again the one computed at open";

  const auto plain = open(tables, &seeds, false);
  EXPECT_EQ(plain->reseed().kind, ReseedOutcome::Kind::not_available);
}

TEST(MemoryDatabase, ReopenKeepsLiveRowsAndAddsNewTables) {
  auto tables = layouts();
  const TableSeed seeds = item_seed();
  const auto database = open(tables, &seeds);
  insert_named(*bind(*database, {{ref("Items", "svc"), "Items"}}), ref("Items", "svc"), "live");
  tables.push_back(TableLayout{.name = "Extra",
                               .columns = {{.property = "Id", .name = "Id", .type = catalog::EdmType::of(catalog::EdmKind::int64)}}});
  TableSeed more = seeds;
  more[TableKey{.name = "Extra"}] = {{Value::int64(1)}, {Value::int64(2)}};
  const auto successor = database->reopen(tables, &more);
  ASSERT_NE(successor, nullptr);
  const auto backend = bind(*successor, {{ref("Items", "svc"), "Items"}, {ref("Extra", "svc"), "Extra"}});
  EXPECT_EQ(read(*backend, ref("Items", "svc")).size(), 4u) << "the live rows stay";
  EXPECT_EQ(read(*backend, ref("Extra", "svc")).size(), 2u);
  EXPECT_EQ(successor->seed_counts().at(TableKey{.name = "Extra"}), 2u);
}

}  // namespace
}  // namespace vorel::backend

namespace vorel::backend {
namespace {

// A delete whose guard no seeded row meets fails on the set the service named.
TEST(MemoryDatabase, AFailedPreconditionNamesTheEntitySetNotTheTable) {
  const auto tables = layouts();
  const TableSeed seeds = item_seed();
  const auto database = open(tables, &seeds);
  const auto backend = bind(*database, {{ref("Goods", "svc"), "Items"}});
  PlanBuilder b;
  const ir::ExprId guard = *b.plan.exprs().add(ir::CompareExpr{ir::CompareOp::lt, b.field("Id"), b.lit(Value::int64(0)), std::nullopt});
  const ir::PlanId root = *b.plan.add(ir::DeleteNode{ir::IfPrecondition{guard}, ref("Goods", "svc"),
                                                     ir::WhereSelector{b.lit(Value::boolean(true))}});
  auto stream = backend->run(b.fragment("mem", root), {}, ExecContext{}, nullptr);
  std::optional<ir::ExecError> error;
  if (!stream) {
    error = stream.error();
  } else {
    while (auto item = (*stream)->next()) {
      if (auto* failed = std::get_if<ir::ExecError>(&*item)) error = *failed;
    }
  }
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->text(), "precondition failed on Goods@svc");
}

}  // namespace
}  // namespace vorel::backend
