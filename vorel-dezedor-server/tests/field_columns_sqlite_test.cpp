// A database that the server set up itself must pass its own field check: every kind of field,
// with and without a declared default, recreated in SQLite and read back from its catalog.
#include <cstdlib>

#include <gtest/gtest.h>

#include <vorel/config/database_section.hpp>
#include <vorel/ir/decimal.hpp>
#include <vorel/platform/testing/scratch_dir.hpp>
#include <vorel/sqlite/provider.hpp>

#include "databases/column_defaults.hpp"
#include "databases/field_columns.hpp"

namespace vorel::server {
namespace {

using catalog::EdmKind;
using catalog::EdmType;

backend::ColumnLayout field(std::string name, EdmType type, std::optional<ir::Value> default_value = std::nullopt) {
  return backend::ColumnLayout{.property = name, .name = name, .type = type, .default_value = std::move(default_value)};
}

ir::Value literal(EdmType type, std::string_view text) {
  auto value = parse_default_literal(type, text);
  EXPECT_TRUE(value) << text;
  return value.value_or(ir::Value::null());
}

TEST(CheckFieldColumnsOnSqlite, ATableTheServerRecreatedMatchesItsFields) {
  platform::testing::ScratchDir dir("field_columns_sqlite_test");
  ::setenv("VOREL_FIELD_CHECK_SQLITE", (dir.path() / "check.db").c_str(), 1);
  config::DatabaseSection section;
  section.kind = "sqlite";
  section.url_env = "VOREL_FIELD_CHECK_SQLITE";
  section.setup = config::Setup::recreate;

  backend::TableLayout table{.name = "everything", .primary_key = {"id"}};
  auto id = field("id", EdmType::of(EdmKind::int64));
  id.generated = true;
  id.nullable = false;
  auto nocase = field("label", EdmType::of(EdmKind::string), ir::Value::string("it's"));
  nocase.collation = "NOCASE";
  auto at = field("at", EdmType::of(EdmKind::date_time_offset), literal(EdmType::of(EdmKind::date_time_offset), "2024-05-01T10:00:00+02:00"));
  at.precision = 3;
  table.columns = {
      id,
      field("plain", EdmType::of(EdmKind::string)),
      nocase,
      field("flag", EdmType::of(EdmKind::boolean), ir::Value::boolean(true)),
      field("small", EdmType::of(EdmKind::int16), ir::Value::int64(-7)),
      field("count", EdmType::of(EdmKind::int64), ir::Value::int64(42)),
      field("ratio", EdmType::of(EdmKind::double_), ir::Value::double_(0.25)),
      field("price", EdmType::decimal(10, 2), ir::Value::decimal(*ir::decimal_from_str("1.50"))),
      field("day", EdmType::of(EdmKind::date), literal(EdmType::of(EdmKind::date), "2024-01-31")),
      field("clock", EdmType::of(EdmKind::time_of_day), literal(EdmType::of(EdmKind::time_of_day), "08:30:00.5")),
      at,
      field("span", EdmType::of(EdmKind::duration), literal(EdmType::of(EdmKind::duration), "PT1H30M")),
      field("tag", EdmType::of(EdmKind::guid), literal(EdmType::of(EdmKind::guid), "6f9619ff-8b86-d011-b42d-00c04fc964ff")),
      field("blob", EdmType::of(EdmKind::binary)),
  };
  const auto provider = sqlite::make_sqlite_provider();
  ASSERT_EQ(provider->check_model(section, std::span(&table, 1)), std::nullopt);
  auto opened = provider->open(backend::OpenRequest{.database = "check", .section = &section, .tables = std::span(&table, 1)});
  ASSERT_TRUE(opened) << opened.error();

  const auto read = provider->introspect("check", section, catalog_scope(std::span(&table, 1)));
  ASSERT_EQ(read.kind, backend::BackendProvider::Introspection::Kind::catalog) << read.message;
  const backend::IntrospectedTable* stored = read.catalog.table("", "everything");
  ASSERT_NE(stored, nullptr);
  std::vector<std::string> with_defaults;
  for (const backend::IntrospectedColumn& column : stored->columns) {
    if (column.default_text) with_defaults.push_back(column.name + "=" + *column.default_text);
  }
  // Every declared default reached the table, so the comparison below compares each of them.
  EXPECT_EQ(with_defaults.size(), 11u) << ::testing::PrintToString(with_defaults);
  const SetsByTable sets{{table.key(), {"Everything"}}};
  EXPECT_EQ(check_field_columns(std::span(&table, 1), read.catalog, *provider, sets), std::vector<std::string>{});

  // A declared default the table does not have is found.
  table.columns[1].default_value = ir::Value::string("new");
  EXPECT_EQ(check_field_columns(std::span(&table, 1), read.catalog, *provider, sets),
            (std::vector<std::string>{"table `everything`, column `plain` (`Everything.plain`): the field declares "
                                      "`defaultValue: new` and the column has no DEFAULT; give the column `DEFAULT` that "
                                      "value"}));
  (*opened)->close(std::chrono::steady_clock::now() + std::chrono::seconds(1));
}

}  // namespace
}  // namespace vorel::server
