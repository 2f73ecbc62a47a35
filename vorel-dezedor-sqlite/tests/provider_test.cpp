// The `sqlite` kind as the server sees it: settings and model checks, opening with recreate and
// seeds, reseeding, and reading the catalog of the opened file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <sqlite3.h>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/ir/plan.hpp>
#include <vorel/platform/json.hpp>
#include <vorel/sqlite/instance.hpp>
#include <vorel/sqlite/provider.hpp>

#include "temp_dir.hpp"

namespace vorel::sqlite {
namespace {

using catalog::EdmKind;
using catalog::EdmType;

config::DatabaseSection section_with(std::string env) {
  config::DatabaseSection s;
  s.kind = "sqlite";
  s.url_env = std::move(env);
  return s;
}

backend::ColumnLayout column(std::string name, EdmType type) {
  backend::ColumnLayout c;
  c.property = name;
  c.name = std::move(name);
  c.type = type;
  return c;
}

TEST(SqliteProvider, SettingsChecks) {
  auto provider = make_sqlite_provider();
  EXPECT_EQ(provider->name(), "sqlite");
  struct Case {
    std::function<void(config::DatabaseSection&)> change;
    std::optional<std::string> message;
  } cases[] = {
      {[](auto&) {}, std::nullopt},
      {[](auto& s) { s.collation = "NOCASE"; }, std::nullopt},
      {[](auto& s) { s.options = platform::Json(true); }, "SQLite has no options; use pool.checkout_timeout for busy_timeout"},
      {[](auto& s) { s.url_env.reset(); }, "SQLite takes a path or :memory: from url_env or url_file"},
      {[](auto& s) { s.schema = "main"; }, "SQLite does not support schema: (only main; ATTACH is unsupported)"},
      {[](auto& s) { s.tls_strict = true; }, "SQLite is embedded and does not support TLS settings"},
      {[](auto& s) { s.collation = "nocase"; },
       "SQLite field `databases.collation`: collation must be BINARY or NOCASE; other collations are unsupported"},
      {[](auto& s) { s.collation = "RTRIM"; },
       "SQLite field `databases.collation`: collation must be BINARY or NOCASE; other collations are unsupported"},
  };
  for (const Case& c : cases) {
    config::DatabaseSection s = section_with("VDE_SQLITE_TEST_PATH");
    c.change(s);
    EXPECT_EQ(provider->check_connection_settings(s), c.message);
  }
}

TEST(SqliteProvider, ModelChecks) {
  auto provider = make_sqlite_provider();
  struct Case {
    backend::ColumnLayout column;
    std::optional<std::string> message;
  } cases[] = {
      {column("price", EdmType::decimal(18, 4)), std::nullopt},
      {column("price", EdmType::decimal(19, 2)),
       "SQLite field `t.price` needs explicit decimal precision 1..=18 and scale 0..=precision"},
      {column("price", EdmType::decimal(std::nullopt, std::nullopt)),
       "SQLite field `t.price` needs explicit decimal precision 1..=18 and scale 0..=precision"},
      {column("price", EdmType::decimal(4, 5)),
       "SQLite field `t.price` needs explicit decimal precision 1..=18 and scale 0..=precision"},
      {[] {
         auto c = column("at", EdmType::of(EdmKind::date_time_offset));
         c.precision = 7;
         return c;
       }(),
       "SQLite field `t.at`: temporal precision must be at most 6 (microseconds)"},
      {[] {
         auto c = column("name", EdmType::of(EdmKind::string));
         c.collation = "de_DE";
         return c;
       }(),
       "SQLite field `t.name`: collation must be BINARY or NOCASE; other collations are unsupported"},
  };
  for (const Case& c : cases) {
    backend::TableLayout t;
    t.name = "t";
    t.columns = {c.column};
    EXPECT_EQ(provider->check_model(section_with("X"), std::span(&t, 1)), c.message);
  }
}

TEST(SqliteProvider, OpensRecreatesSeedsAndReseeds) {
  testing::TempDir dir;
  ::setenv("VDE_SQLITE_PROVIDER_TEST", dir.file("demo.db").c_str(), 1);
  auto provider = make_sqlite_provider();
  config::DatabaseSection section = section_with("VDE_SQLITE_PROVIDER_TEST");
  section.setup = config::Setup::recreate;

  backend::TableLayout t;
  t.name = "products";
  t.columns = {column("id", EdmType::of(EdmKind::int64)), column("price", EdmType::decimal(6, 2))};
  t.primary_key = {"id"};
  backend::TableSeed seeds;
  seeds[t.key()] = {{ir::Value::int64(1), ir::Value::decimal(*ir::decimal_from_str("9.99"))},
                    {ir::Value::int64(2), ir::Value::decimal(*ir::decimal_from_str("-1.5"))}};
  backend::OpenRequest request{.database = "demo", .section = &section, .tables = std::span(&t, 1), .seeds = &seeds, .reseed = true};
  auto opened = provider->open(request);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ((*opened)->seed_counts().at(t.key()), 2u);
  EXPECT_EQ((*opened)->ping(), std::nullopt);
  EXPECT_EQ((*opened)->pool_status().max, 10u);  // the pool's default size

  // The catalog of the opened file, read through the provider, fits the declared columns.
  backend::IntrospectionScope scope;
  auto read = provider->introspect("demo", section, scope);
  ASSERT_EQ(read.kind, backend::BackendProvider::Introspection::Kind::catalog) << read.message;
  const backend::IntrospectedTable* products = read.catalog.table("", "products");
  ASSERT_NE(products, nullptr);
  EXPECT_EQ(products->primary_key, std::vector<std::string>{"id"});
  ASSERT_EQ(products->columns.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(provider->check_column_type(t.columns[i], products->columns[i]), std::nullopt);
  }

  // A changed row comes back as seeded after a reseed.
  auto instance = SqliteInstance::find(dir.file("demo.db"), false);
  ASSERT_NE(instance, nullptr);
  {
    auto c = instance->checkout();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->run_script("DELETE FROM products WHERE id = 2").has_value());
  }
  EXPECT_EQ((*opened)->reseed().kind, backend::ReseedOutcome::Kind::done);
  {
    auto c = instance->checkout();
    ASSERT_TRUE(c.has_value());
    std::vector<ir::IrType> types{ir::IrType::of(ir::ScalarType::decimal(6, 2))};
    std::vector<ir::Value> prices;
    ASSERT_TRUE((*c)->query(sql::BoundStatement{"SELECT price FROM products ORDER BY id", {}, false}, types,
                            [&](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
                              prices.push_back(row[0]);
                              return {};
                            })
                    .has_value());
    EXPECT_EQ(prices, (std::vector<ir::Value>{ir::Value::decimal(*ir::decimal_from_str("9.99")),
                                              ir::Value::decimal(*ir::decimal_from_str("-1.50"))}));
  }
  // A seed value the column cannot hold fails the opening and names the row.
  seeds[t.key()].push_back({ir::Value::int64(3), ir::Value::decimal(*ir::decimal_from_str("10000.5"))});
  auto refused = provider->open(request);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("10000.5"), std::string::npos) << refused.error();
}

std::int64_t count_rows(const std::string& path, const std::string& table) {
  auto instance = SqliteInstance::find(path, false);
  EXPECT_NE(instance, nullptr);
  if (!instance) return -1;
  auto c = instance->checkout();
  EXPECT_TRUE(c.has_value());
  if (!c) return -1;
  std::int64_t count = -1;
  std::vector<ir::IrType> types{ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64))};
  auto done = (*c)->query(sql::BoundStatement{"SELECT count(*) FROM " + table, {}, false}, types,
                          [&](std::vector<ir::Value>&& row) -> std::expected<void, ir::ExecError> {
                            count = *row[0].get_if<std::int64_t>();
                            return {};
                          });
  EXPECT_TRUE(done.has_value()) << table;
  return count;
}

bool binds(backend::OpenedDatabase& database, const char* table) {
  const backend::SetBinding binding{.set = ir::SourceRef{ir::SharedText(table), ir::SharedText("r")}, .table = table};
  return database.bind(std::span(&binding, 1)).has_value();
}

void run(const std::string& path, const std::string& script) {
  auto instance = SqliteInstance::find(path, false);
  ASSERT_NE(instance, nullptr);
  auto c = instance->checkout();
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE((*c)->run_script(script).has_value()) << script;
}

// A reload with other tables takes a successor over the same file: the rows written since the
// open stay, tables new to a recreated database are created and seeded.
TEST(SqliteProvider, AReopenedRecreatedDatabaseKeepsItsRowsAndAddsItsNewTables) {
  testing::TempDir dir;
  const std::string path = dir.file("reopen.db");
  ::setenv("VDE_SQLITE_PROVIDER_REOPEN", path.c_str(), 1);
  config::DatabaseSection section = section_with("VDE_SQLITE_PROVIDER_REOPEN");
  section.setup = config::Setup::recreate;
  backend::TableLayout products;
  products.name = "products";
  products.columns = {column("id", EdmType::of(EdmKind::int64))};
  products.primary_key = {"id"};
  backend::TableLayout kinds;
  kinds.name = "kinds";
  kinds.columns = {column("id", EdmType::of(EdmKind::int64)), column("label", EdmType::of(EdmKind::string))};
  kinds.primary_key = {"id"};
  backend::TableSeed seeds;
  seeds[products.key()] = {{ir::Value::int64(1)}, {ir::Value::int64(2)}};
  seeds[kinds.key()] = {{ir::Value::int64(1), ir::Value::string("one")}};
  backend::OpenRequest request{.database = "r", .section = &section, .tables = std::span(&products, 1), .seeds = &seeds,
                               .reseed = true};
  auto opened = make_sqlite_provider()->open(request);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  run(path, "INSERT INTO products VALUES (3)");
  EXPECT_FALSE(binds(**opened, "kinds"));

  const std::vector<backend::TableLayout> both{products, kinds};
  const auto successor = (*opened)->reopen(both, &seeds);
  ASSERT_NE(successor, nullptr);
  EXPECT_EQ(count_rows(path, "products"), 3);
  EXPECT_EQ(count_rows(path, "kinds"), 1);
  EXPECT_TRUE(binds(*successor, "products"));
  EXPECT_TRUE(binds(*successor, "kinds"));
  EXPECT_EQ(successor->seed_counts().at(kinds.key()), 1u);
  EXPECT_EQ(successor->seed_counts().at(products.key()), 2u);

  // A reseed of the successor resets the tables of both openings.
  run(path, "DELETE FROM kinds");
  EXPECT_EQ(successor->reseed().kind, backend::ReseedOutcome::Kind::done);
  EXPECT_EQ(count_rows(path, "products"), 2);
  EXPECT_EQ(count_rows(path, "kinds"), 1);

  // A table whose layout changed would have to be recreated, losing its rows: no successor, and
  // the file is untouched.
  run(path, "INSERT INTO products VALUES (4)");
  backend::TableLayout wider = products;
  wider.columns.push_back(column("name", EdmType::of(EdmKind::string)));
  const std::vector<backend::TableLayout> changed{wider, kinds};
  EXPECT_EQ(successor->reopen(changed, &seeds), nullptr);
  EXPECT_EQ(count_rows(path, "products"), 3);

  // A table the new declarations drop stays bindable.
  const auto narrower = successor->reopen(std::span(&kinds, 1), &seeds);
  ASSERT_NE(narrower, nullptr);
  EXPECT_TRUE(binds(*narrower, "products"));
  EXPECT_EQ(count_rows(path, "products"), 3);
}

// A database the server did not create keeps its tables as they are: the new layouts are checked
// against its stored values as at open.
TEST(SqliteProvider, AReopenedOwnDatabaseChecksTheNewLayouts) {
  testing::TempDir dir;
  const std::string path = dir.file("own.db");
  ::setenv("VDE_SQLITE_PROVIDER_OWN", path.c_str(), 1);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE items (id INTEGER PRIMARY KEY, note TEXT);"
                           "INSERT INTO items VALUES (1, 'a'), (2, 'b');"
                           "CREATE TABLE tags (id INTEGER PRIMARY KEY, day TEXT); INSERT INTO tags VALUES (1, 'no date')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  config::DatabaseSection section = section_with("VDE_SQLITE_PROVIDER_OWN");
  backend::TableLayout items;
  items.name = "items";
  items.columns = {column("id", EdmType::of(EdmKind::int64))};
  items.primary_key = {"id"};
  backend::OpenRequest request{.database = "own", .section = &section, .tables = std::span(&items, 1)};
  auto opened = make_sqlite_provider()->open(request);
  ASSERT_TRUE(opened.has_value()) << opened.error();

  backend::TableLayout with_note = items;
  with_note.columns.push_back(column("note", EdmType::of(EdmKind::string)));
  backend::TableLayout tags;
  tags.name = "tags";
  tags.columns = {column("id", EdmType::of(EdmKind::int64)), column("day", EdmType::of(EdmKind::string))};
  tags.primary_key = {"id"};
  const std::vector<backend::TableLayout> readable{with_note, tags};
  const auto successor = (*opened)->reopen(readable, nullptr);
  ASSERT_NE(successor, nullptr);
  EXPECT_TRUE(binds(*successor, "tags"));
  EXPECT_EQ(count_rows(path, "items"), 2);

  // Stored values the new layout cannot decode, or a table the file lacks: no successor.
  backend::TableLayout dated = tags;
  dated.columns[1] = column("day", EdmType::of(EdmKind::date));
  const std::vector<backend::TableLayout> undecodable{with_note, dated};
  EXPECT_EQ((*opened)->reopen(undecodable, nullptr), nullptr);
  backend::TableLayout missing;
  missing.name = "missing";
  missing.columns = {column("id", EdmType::of(EdmKind::int64))};
  const std::vector<backend::TableLayout> absent{with_note, missing};
  EXPECT_EQ((*opened)->reopen(absent, nullptr), nullptr);
  EXPECT_EQ(count_rows(path, "tags"), 1);
}

TEST(SqliteProvider, ChildTablesMayBeDeclaredBeforeTheirParents) {
  testing::TempDir dir;
  ::setenv("VDE_SQLITE_PROVIDER_ORDER", dir.file("order.db").c_str(), 1);
  config::DatabaseSection section = section_with("VDE_SQLITE_PROVIDER_ORDER");
  section.setup = config::Setup::recreate;
  backend::TableLayout child;
  child.name = "lines";
  child.columns = {column("id", EdmType::of(EdmKind::int64)), column("product", EdmType::of(EdmKind::int64))};
  child.primary_key = {"id"};
  child.foreign_keys = {backend::ForeignKeyLayout{.column = "product", .target = {std::nullopt, "products"}, .target_column = "id"}};
  backend::TableLayout parent;
  parent.name = "products";
  parent.columns = {column("id", EdmType::of(EdmKind::int64))};
  parent.primary_key = {"id"};
  std::vector<backend::TableLayout> tables{child, parent};
  backend::TableSeed seeds;
  seeds[child.key()] = {{ir::Value::int64(1), ir::Value::int64(7)}};
  seeds[parent.key()] = {{ir::Value::int64(7)}};
  backend::OpenRequest request{.database = "o", .section = &section, .tables = tables, .seeds = &seeds, .reseed = false};
  auto opened = make_sqlite_provider()->open(request);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ((*opened)->seed_counts().at(child.key()), 1u);
  // A row whose parent is missing still fails at commit.
  seeds[child.key()].push_back({ir::Value::int64(2), ir::Value::int64(8)});
  EXPECT_FALSE(make_sqlite_provider()->open(request).has_value());
}

// Tables that refer to each other (and to themselves) have no parent-first order: every table is
// still created before any row goes in, and the keys are checked at commit.
TEST(SqliteProvider, MutuallyReferringTablesAreSeeded) {
  testing::TempDir dir;
  ::setenv("VDE_SQLITE_PROVIDER_CYCLE", dir.file("cycle.db").c_str(), 1);
  config::DatabaseSection section = section_with("VDE_SQLITE_PROVIDER_CYCLE");
  section.setup = config::Setup::recreate;
  backend::TableLayout a;
  a.name = "a";
  a.columns = {column("id", EdmType::of(EdmKind::int64)), column("b", EdmType::of(EdmKind::int64)),
               column("parent", EdmType::of(EdmKind::int64))};
  a.primary_key = {"id"};
  a.foreign_keys = {backend::ForeignKeyLayout{.column = "b", .target = {std::nullopt, "b"}, .target_column = "id"},
                    backend::ForeignKeyLayout{.column = "parent", .target = {std::nullopt, "a"}, .target_column = "id"}};
  backend::TableLayout b;
  b.name = "b";
  b.columns = {column("id", EdmType::of(EdmKind::int64)), column("a", EdmType::of(EdmKind::int64))};
  b.primary_key = {"id"};
  b.foreign_keys = {backend::ForeignKeyLayout{.column = "a", .target = {std::nullopt, "a"}, .target_column = "id"}};
  std::vector<backend::TableLayout> tables{a, b};
  backend::TableSeed seeds;
  seeds[a.key()] = {{ir::Value::int64(2), ir::Value::int64(1), ir::Value::int64(1)},
                    {ir::Value::int64(1), ir::Value::int64(1), ir::Value::null()}};
  seeds[b.key()] = {{ir::Value::int64(1), ir::Value::int64(2)}};
  backend::OpenRequest request{.database = "c", .section = &section, .tables = tables, .seeds = &seeds, .reseed = false};
  auto opened = make_sqlite_provider()->open(request);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ((*opened)->seed_counts().at(a.key()), 2u);
  EXPECT_EQ((*opened)->seed_counts().at(b.key()), 1u);
}

TEST(SqliteProvider, RefusedPaths) {
  auto provider = make_sqlite_provider();
  struct Case {
    const char* path;
    bool read_only;
    std::string message;
  } cases[] = {
      {"file:x.db?mode=ro", false, "SQLite takes a file path, not a SQLite URI (ATTACH and URI options are not supported)"},
      {":memory:", true, "SQLite :memory: cannot be opened read-only"},
  };
  for (const Case& c : cases) {
    ::setenv("VDE_SQLITE_PROVIDER_PATH", c.path, 1);
    config::DatabaseSection section = section_with("VDE_SQLITE_PROVIDER_PATH");
    section.read_only = c.read_only;
    backend::OpenRequest request{.database = "d", .section = &section, .tables = {}, .seeds = nullptr, .reseed = false};
    auto opened = provider->open(request);
    ASSERT_FALSE(opened.has_value()) << c.path;
    EXPECT_EQ(opened.error(), c.message);
  }
}

TEST(SqliteProvider, ARelativeUrlFileIsReadBesideTheConfiguration) {
  testing::TempDir dir;
  std::ofstream(dir.file("db.url")) << dir.file("beside.db") << "\n";
  config::DatabaseSection section;
  section.kind = "sqlite";
  section.url_file = "db.url";
  section.setup = config::Setup::recreate;
  backend::OpenRequest request{.database = "beside", .section = &section, .tables = {}, .config_dir = dir.path()};
  auto opened = make_sqlite_provider()->open(request);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_TRUE(std::filesystem::exists(dir.file("beside.db")));
}

TEST(SqliteProvider, AProbeRunsItsPlanAndReadsTheFirstColumnAsText) {
  testing::TempDir dir;
  ::setenv("VDE_SQLITE_PROVIDER_PROBE", dir.file("probe.db").c_str(), 1);
  config::DatabaseSection section = section_with("VDE_SQLITE_PROVIDER_PROBE");
  section.setup = config::Setup::recreate;
  backend::TableLayout t;
  t.name = "tokens";
  t.columns = {column("id", EdmType::of(EdmKind::int64)), column("token", EdmType::of(EdmKind::string))};
  t.primary_key = {"id"};
  backend::TableSeed seeds;
  seeds[t.key()] = {{ir::Value::int64(2), ir::Value::string("second")}, {ir::Value::int64(1), ir::Value::null()}};
  auto provider = make_sqlite_provider();
  auto opened = provider->open(backend::OpenRequest{.database = "p", .section = &section, .tables = std::span(&t, 1), .seeds = &seeds});
  ASSERT_TRUE(opened.has_value()) << opened.error();

  // The token of the row with id `id`, as the last node of the plan.
  auto probe_of = [&](std::int64_t id, std::string_view table = "tokens") {
    ir::Plan plan;
    const ir::SourceRef source{ir::SharedText(table), ir::SharedText("p")};
    const auto scan = *plan.add(ir::ScanNode{source});
    auto field = [&](std::string_view name) {
      return *plan.exprs().add(ir::FieldExpr{ir::FieldRef{std::nullopt, {ir::SharedText(name)}}});
    };
    const auto key = *plan.exprs().add(ir::LiteralExpr{ir::Value::int64(id)});
    const auto eq = *plan.exprs().add(ir::CompareExpr{ir::CompareOp::eq, field("id"), key, std::nullopt});
    const auto filter = *plan.add(ir::FilterNode{scan, eq});
    (void)*plan.add(ir::ProjectNode{{ir::NamedExpr{ir::SharedText("token"), field("token")}}, filter});
    return provider->probe("p", section, plan);
  };
  struct Case {
    std::int64_t id;
    std::string_view table;
    backend::ProbeOutcome::Kind kind;
    std::optional<std::string> text;
  } cases[] = {
      {2, "tokens", backend::ProbeOutcome::Kind::text, "second"},
      {1, "tokens", backend::ProbeOutcome::Kind::text, std::nullopt},  // NULL
      {9, "tokens", backend::ProbeOutcome::Kind::text, std::nullopt},  // no row
      {1, "nowhere", backend::ProbeOutcome::Kind::failed, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const backend::ProbeOutcome outcome = probe_of(c.id, c.table);
    EXPECT_EQ(outcome.kind, c.kind) << outcome.message;
    EXPECT_EQ(outcome.text, c.text);
  }
  EXPECT_EQ(probe_of(1, "nowhere").message, "no table `nowhere`");
}

}  // namespace
}  // namespace vorel::sqlite
