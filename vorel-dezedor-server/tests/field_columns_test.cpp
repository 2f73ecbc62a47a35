#include "databases/field_columns.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vorel/ir/decimal.hpp>

#include "databases/column_defaults.hpp"

namespace vorel::server {
namespace {

std::optional<ir::Value> parse_default_literal_for_test(std::string_view text) {
  return parse_default_literal(catalog::EdmType::of(catalog::EdmKind::date_time_offset), text);
}

using catalog::EdmKind;
using catalog::EdmType;

// A provider that refuses the column types a test names and may give a decimal shape.
class CheckingProvider final : public backend::BackendProvider {
 public:
  explicit CheckingProvider(std::optional<std::pair<std::uint32_t, std::uint32_t>> decimal_shape = std::nullopt)
      : BackendProvider(facts_with(decimal_shape)) {}
  std::string_view name() const override { return "checking"; }
  std::optional<std::string> check_connection_settings(const config::DatabaseSection&) const override { return std::nullopt; }
  backend::ProbeOutcome probe(std::string_view, const config::DatabaseSection&, const ir::Plan&) const override { return {}; }
  Introspection introspect(std::string_view, const config::DatabaseSection&, const backend::IntrospectionScope&) const override {
    return {};
  }
  std::optional<std::string> check_column_type(const backend::ColumnLayout&, const backend::IntrospectedColumn& column) const override {
    if (column.data_type == "refused") return std::string("a `refused` column does not store this; use text");
    return std::nullopt;
  }
  planner::CapabilitiesRef lowering_context(const config::DatabaseSection&, const std::optional<std::string>&) const override {
    return nullptr;
  }
  std::expected<std::shared_ptr<backend::OpenedDatabase>, std::string> open(const backend::OpenRequest&) const override {
    return std::unexpected(std::string("not here"));
  }

 private:
  static backend::ProviderFacts facts_with(std::optional<std::pair<std::uint32_t, std::uint32_t>> shape) {
    backend::ProviderFacts facts;
    facts.type_profile.decimal_limits = shape;
    return facts;
  }
};

backend::ColumnLayout field(std::string name, EdmType type) {
  return backend::ColumnLayout{.property = name, .name = name, .type = type};
}

backend::IntrospectedColumn column(std::string name, std::string type = "text") {
  return backend::IntrospectedColumn{.name = std::move(name), .data_type = std::move(type)};
}

backend::IntrospectedColumn numeric(std::string name, std::string base, std::optional<std::uint32_t> precision,
                                    std::optional<std::uint32_t> scale) {
  auto made = column(std::move(name), base);
  made.base_type = std::move(base);
  made.numeric_precision = precision;
  made.numeric_scale = scale;
  return made;
}

struct Fixture {
  std::vector<backend::TableLayout> tables;
  backend::IntrospectedCatalog catalog;
  SetsByTable sets;
};

// One table public.orders with one field and one catalog column, read by the set Orders.
Fixture one_field(backend::ColumnLayout declared, std::optional<backend::IntrospectedColumn> stored) {
  Fixture fixture;
  fixture.tables.push_back(backend::TableLayout{.name = "orders", .columns = {std::move(declared)}, .schema = "public"});
  backend::IntrospectedTable table;
  if (stored) table.columns.push_back(std::move(*stored));
  fixture.catalog.tables[{"public", "orders"}] = std::move(table);
  fixture.sets[backend::TableKey{.schema = "public", .name = "orders"}] = {"Orders"};
  return fixture;
}

std::vector<std::string> check(const Fixture& fixture, const CheckingProvider& provider = CheckingProvider()) {
  return check_field_columns(fixture.tables, fixture.catalog, provider, fixture.sets);
}

TEST(CheckFieldColumns, AMissingTableGivesOneTextAndNoneForItsFields) {
  Fixture fixture;
  fixture.tables.push_back(backend::TableLayout{.name = "orders", .columns = {field("id", EdmType::of(EdmKind::int64))},
                                                .schema = "public"});
  fixture.tables.push_back(backend::TableLayout{.name = "notes", .columns = {field("id", EdmType::of(EdmKind::int64))}});
  EXPECT_EQ(check(fixture), (std::vector<std::string>{"table `public.orders` does not exist", "table `notes` does not exist"}));
}

TEST(CheckFieldColumns, NamesAFieldByEverySetThatReadsItsTable) {
  Fixture fixture = one_field(field("amount", EdmType::decimal(18, 4)), numeric("amount", "numeric", 12, 2));
  fixture.sets.begin()->second = {"Orders", "OrderArchive"};
  EXPECT_EQ(check(fixture), (std::vector<std::string>{
                                "table `public.orders`, column `amount`: keeps decimals (12,2), and `$metadata` publishes "
                                "(18,4); declare `precision: 12` and `scale: 2` on `Orders.amount` and `OrderArchive.amount`"}));
  fixture.sets.clear();
  EXPECT_EQ(check(fixture), (std::vector<std::string>{"table `public.orders`, column `amount`: keeps decimals (12,2), and "
                                                      "`$metadata` publishes (18,4); declare `precision: 12` and `scale: 2` on "
                                                      "`amount`"}));
}

TEST(CheckFieldColumns, DecimalShapesCompareDeclaredFacetsWithTheColumn) {
  struct Case {
    const char* label;
    EdmType type;
    backend::IntrospectedColumn stored;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> provider_shape;
    std::vector<std::string> texts;
  };
  const std::string context = "table `public.orders`, column `amount`: keeps decimals ";
  const Case cases[] = {
      {"equal", EdmType::decimal(12, 2), numeric("amount", "numeric", 12, 2), std::nullopt, {}},
      {"unbounded column", EdmType::decimal(18, 4), numeric("amount", "numeric", std::nullopt, std::nullopt), std::nullopt,
       {context + "unbounded, and `$metadata` publishes (18,4); the column is unbounded: make it DECIMAL(p,s) and "
                  "declare `precision` and `scale` on `Orders.amount`"}},
      {"only precision counts as scale 0", EdmType::decimal(12, std::nullopt), numeric("amount", "decimal", 12, 0),
       std::nullopt, {}},
      {"neither, provider without a shape", EdmType::decimal(std::nullopt, std::nullopt),
       numeric("amount", "numeric", std::nullopt, std::nullopt), std::nullopt, {}},
      {"neither, provider shape", EdmType::decimal(std::nullopt, std::nullopt), numeric("amount", "decimal", 10, 0),
       std::pair<std::uint32_t, std::uint32_t>{65, 30},
       {context + "(10,0), and `$metadata` publishes (65,30); declare `precision: 10` and `scale: 0` on `Orders.amount`"}},
      {"bounded column, unbounded field", EdmType::decimal(std::nullopt, std::nullopt), numeric("amount", "numeric", 9, 3),
       std::nullopt,
       {context + "(9,3), and `$metadata` publishes unbounded; declare `precision: 9` and `scale: 3` on `Orders.amount`"}},
      {"money is not checked", EdmType::decimal(18, 4), numeric("amount", "money", 12, 2), std::nullopt, {}},
      {"upper-case NUMERIC is not checked", EdmType::decimal(18, 4), numeric("amount", "NUMERIC", 12, 2), std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(check(one_field(field("amount", c.type), c.stored), CheckingProvider(c.provider_shape)), c.texts);
  }
}

TEST(CheckFieldColumns, MissingColumnsAndRefusedTypesStopTheFieldsOtherChecks) {
  auto declared = field("amount", EdmType::decimal(18, 4));
  declared.default_value = ir::Value::decimal(*ir::decimal_from_str("1.5"));
  EXPECT_EQ(check(one_field(declared, std::nullopt)),
            (std::vector<std::string>{"table `public.orders` has no column `amount`"}));
  auto refused = numeric("amount", "numeric", 12, 2);
  refused.data_type = "refused";
  EXPECT_EQ(check(one_field(declared, refused)),
            (std::vector<std::string>{"table `public.orders`, column `amount`: a `refused` column does not store this; use text"}));
}

TEST(CheckFieldColumns, CollationsAndFractionalDigitsMustBeWhatMetadataPublishes) {
  auto text = field("name", EdmType::of(EdmKind::string));
  text.collation = "de-x-icu";
  auto stored = column("name");
  EXPECT_EQ(check(one_field(text, stored)),
            (std::vector<std::string>{"table `public.orders`, column `name`: has collation `none`, and `$metadata` publishes "
                                      "`de-x-icu`; declare `collation: none` on `Orders.name`, or change the column"}));
  stored.collation = "de-x-icu";
  EXPECT_TRUE(check(one_field(text, stored)).empty());
  text.collation.reset();
  stored.collation = "C";
  EXPECT_TRUE(check(one_field(text, stored)).empty());

  auto instant = field("at", EdmType::of(EdmKind::date_time_offset));
  instant.precision = 3;
  auto kept = column("at", "timestamptz");
  kept.datetime_precision = 6;
  EXPECT_EQ(check(one_field(instant, kept)),
            (std::vector<std::string>{"table `public.orders`, column `at`: keeps 6 fractional digits, and `$metadata` "
                                      "publishes 3; declare `precision: 6` on `Orders.at`"}));
  instant.precision.reset();  // publishes no precision: not checked
  EXPECT_TRUE(check(one_field(instant, kept)).empty());
  auto day = field("on", EdmType::of(EdmKind::date));
  day.precision = 3;
  auto day_column = column("on", "date");
  day_column.datetime_precision = 0;
  EXPECT_TRUE(check(one_field(day, day_column)).empty());
}

TEST(CheckFieldColumns, DefaultsMustAgreeWhereBothAreLiterals) {
  const auto decimal = [](std::string_view text) { return ir::Value::decimal(*ir::decimal_from_str(text)); };
  struct Case {
    const char* label;
    EdmType type;
    std::optional<ir::Value> declared;
    std::optional<std::string> stored;
    std::vector<std::string> texts;
  };
  const std::string prefix = "table `public.orders`, column `f` (`Orders.f`): ";
  const Case cases[] = {
      {"neither", EdmType::of(EdmKind::string), std::nullopt, std::nullopt, {}},
      {"NULL counts as none", EdmType::of(EdmKind::string), std::nullopt, " null ", {}},
      {"declared, column has none", EdmType::of(EdmKind::string), ir::Value::string("open"), "NULL",
       {prefix + "the field declares `defaultValue: open` and the column has no DEFAULT; give the column `DEFAULT` that value"}},
      {"a cast NULL is a default that is not a literal", EdmType::of(EdmKind::string), ir::Value::string("open"), "NULL::text",
       {prefix + "the field declares `defaultValue: open` and the column's DEFAULT is `NULL::text`; make them the same"}},
      {"column expression, field none", EdmType::of(EdmKind::date_time_offset), std::nullopt, "now()", {}},
      {"column literal, field none", EdmType::of(EdmKind::string), std::nullopt, "'open'::text",
       {prefix + "the column's DEFAULT is `'open'::text` and the field declares none; declare `defaultValue: open` or "
                 "drop the column's DEFAULT"}},
      {"equal decimals", EdmType::decimal(10, 2), decimal("1.5"), "1.50", {}},
      {"different", EdmType::of(EdmKind::string), ir::Value::string("open"), "'closed'::character varying",
       {prefix + "the field declares `defaultValue: open` and the column's DEFAULT is `'closed'::character varying`; make "
                 "them the same"}},
      {"column expression, field declares one", EdmType::of(EdmKind::int32), ir::Value::int64(0), "nextval('s')",
       {prefix + "the field declares `defaultValue: 0` and the column's DEFAULT is `nextval('s')`; make them the same"}},
      {"instants compare whatever their offset", EdmType::of(EdmKind::date_time_offset),
       parse_default_literal_for_test("2024-01-01T00:00:00Z"), "'2024-01-01 02:00:00+02'::timestamp with time zone", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto declared = field("f", c.type);
    declared.default_value = c.declared;
    auto stored = column("f");
    stored.default_text = c.stored;
    EXPECT_EQ(check(one_field(declared, stored)), c.texts);
  }
}

TEST(CheckFieldColumns, GeneratedKeysAndIdentityColumnsAreNotComparedForDefaults) {
  auto key = field("id", EdmType::of(EdmKind::int64));
  auto stored = column("id", "bigint");
  stored.default_text = "nextval('orders_id_seq'::regclass)";
  key.default_value = ir::Value::int64(1);
  key.generated = true;
  EXPECT_TRUE(check(one_field(key, stored)).empty());
  key.generated = false;
  stored.auto_generated = true;
  EXPECT_TRUE(check(one_field(key, stored)).empty());
}

TEST(CheckFieldColumns, TextsComeInTableThenFieldOrderWithAFieldsFacetBeforeItsDefault) {
  Fixture fixture;
  auto name = field("name", EdmType::of(EdmKind::string));
  name.collation = "C";
  name.default_value = ir::Value::string("x");
  fixture.tables.push_back(backend::TableLayout{.name = "a", .columns = {name, field("gone", EdmType::of(EdmKind::int64))}});
  fixture.tables.push_back(backend::TableLayout{.name = "b", .columns = {field("id", EdmType::of(EdmKind::int64))}});
  backend::IntrospectedTable a;
  a.columns.push_back(column("NAME"));
  fixture.catalog.tables[{"", "A"}] = a;
  fixture.catalog.case_insensitive = true;
  const auto texts = check(fixture);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_TRUE(texts[0].starts_with("table `a`, column `name`: has collation `none`")) << texts[0];
  EXPECT_TRUE(texts[1].starts_with("table `a`, column `name` (`name`): the field declares `defaultValue: x`")) << texts[1];
  EXPECT_EQ(texts[2], "table `a` has no column `gone`");
  EXPECT_EQ(texts[3], "table `b` does not exist");
  // Byte for byte when the catalog is not case-insensitive.
  fixture.catalog.case_insensitive = false;
  EXPECT_EQ(check(fixture), (std::vector<std::string>{"table `a` does not exist", "table `b` does not exist"}));
}

}  // namespace
}  // namespace vorel::server
