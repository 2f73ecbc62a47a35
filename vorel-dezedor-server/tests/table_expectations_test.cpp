#include "service_build/table_expectations.hpp"

#include <gtest/gtest.h>

#include <vorel/definitions/yaml_definition.hpp>

#include "service_build/server_assigned_key.hpp"

namespace vorel::server::service_build {
namespace {

using catalog::CatalogProperty;
using catalog::EdmKind;
using catalog::EdmType;
using catalog::EntitySet;
using catalog::ServiceCatalog;
using ir::SharedText;

definitions::DataSourceDefinition definition(std::string_view yaml) {
  auto parsed = definitions::read_yaml_definition(yaml);
  EXPECT_TRUE(parsed.has_value());
  return parsed ? std::move(*parsed) : definitions::DataSourceDefinition{};
}

EntitySet stored_set(std::string_view name, std::string_view database,
                     std::vector<std::pair<std::string_view, EdmType>> properties,
                     std::vector<std::string_view> keys = {"id"}) {
  EntitySet set = EntitySet::make(SharedText(name), SharedText(database));
  for (auto& [property, type] : properties) set.properties.push_back(CatalogProperty{.name = SharedText(property), .type = type});
  for (std::string_view key : keys) set.keys.emplace_back(key);
  return set;
}

const EdmType int32 = EdmType::of(EdmKind::int32);
const EdmType text = EdmType::of(EdmKind::string);

const SchemaContext postgres{.database = "main", .has_schemas = true, .schema = "public"};
const SchemaContext sqlite{.database = "local", .has_schemas = false};

TEST(ResolveSchema, BackendsWithAndWithoutSchemas) {
  struct Case {
    std::string_view yaml;
    SchemaContext context;
    std::string_view expected;  // the schema, or the message
    bool fails;
  };
  const SchemaContext postgres_without_schema{.database = "main", .has_schemas = true};
  const Case cases[] = {
      {"id: Orders\nschema: sales\n", postgres, "sales", false},
      {"id: Orders\nschema: ' sales '\n", postgres, " sales ", false},
      {"id: Orders\n", postgres, "public", false},
      {"id: Orders\n", postgres_without_schema, "", false},
      {"id: Orders\nschema: 7\n", postgres, "public", false},
      {"id: Orders\nschema: ''\n", postgres, "DataSource `Orders`: `schema` must not be empty", true},
      {"id: Orders\n", sqlite, "", false},
      {"id: Orders\nschema: 7\n", sqlite, "", false},
      {"id: Orders\nschema: main\n", sqlite, "DataSource `Orders`: `schema` is set, but database `local` has no schemas",
       true},
      {"id: Orders\nschema: ''\n", sqlite, "DataSource `Orders`: `schema` is set, but database `local` has no schemas",
       true},
  };
  for (const Case& c : cases) {
    auto schema = resolve_schema(c.context, definition(c.yaml));
    ASSERT_EQ(schema.has_value(), !c.fails) << c.yaml;
    EXPECT_EQ(c.fails ? schema.error() : *schema, c.expected) << c.yaml;
  }
}

TEST(ServerAssignedKey, SequencesAndUnsavedIntegerKeys) {
  const auto fields = definition(
                          "id: T\nfields:\n"
                          "  - {name: seq, type: sequence}\n"
                          "  - {name: long_key, type: long, primaryKey: 'TRUE', canSave: false}\n"
                          "  - {name: int_key, type: integer, primaryKey: true, canSave: false}\n"
                          "  - {name: saved, type: integer, primaryKey: true}\n"
                          "  - {name: text_false, type: integer, primaryKey: true, canSave: 'false'}\n"
                          "  - {name: not_key, type: integer, canSave: false}\n"
                          "  - {name: text_key, type: text, primaryKey: true, canSave: false}\n")
                          .fields;
  EXPECT_TRUE(is_server_assigned_key_field(fields, "seq"));
  EXPECT_TRUE(is_server_assigned_key_field(fields, "long_key"));
  EXPECT_TRUE(is_server_assigned_key_field(fields, "int_key"));
  EXPECT_FALSE(is_server_assigned_key_field(fields, "saved"));
  EXPECT_FALSE(is_server_assigned_key_field(fields, "text_false"));
  EXPECT_FALSE(is_server_assigned_key_field(fields, "not_key"));
  EXPECT_FALSE(is_server_assigned_key_field(fields, "text_key"));
  EXPECT_FALSE(is_server_assigned_key_field(fields, "missing"));
}

TEST(BuildTableExpectations, PhysicalNamesComeFromTheDefinitions) {
  const std::vector<definitions::DataSourceDefinition> definitions = {
      definition("id: Orders\ntableName: order_rows\nschema: sales\nfields:\n"
                 "  - {name: id, type: sequence, primaryKey: true}\n"
                 "  - {name: customer, nativeName: cust_id}\n"
                 "  - {name: note, nativeName: ''}\n"),
      definition("id: Customers\ntableName: ''\nfields:\n  - {name: id, type: text, primaryKey: true}\n"),
      definition("id: Lines\ntableName: 12\nfields:\n  - {name: a}\n  - {name: b}\n"),
      definition("id: Elsewhere\n"),
  };
  EntitySet orders = stored_set("Orders", "main", {{"id", int32}, {"customer", int32}, {"note", text}, {"total", int32}});
  orders.derived_properties = {SharedText("total")};
  orders.computed_properties = {SharedText("total")};
  orders.etag.kind = catalog::EtagMode::Kind::native;
  EntitySet lines = stored_set("Lines", "main", {{"a", int32}, {"b", int32}}, {"a", "b"});
  lines.etag.kind = catalog::EtagMode::Kind::sql;
  lines.etag.expression = SharedText("md5(row(a, b)::text)");
  EntitySet view = stored_set("Everything", "main", {{"id", int32}});
  view.union_members = std::vector<catalog::UnionMember>{};
  const ServiceCatalog catalog = ServiceCatalog{}
                                     .with_set(std::move(orders))
                                     .with_set(stored_set("Customers", "main", {{"id", text}}))
                                     .with_set(std::move(lines))
                                     .with_set(stored_set("Elsewhere", "other", {{"id", int32}}))
                                     .with_set(stored_set("Undefined", "main", {{"id", int32}}))
                                     .with_set(std::move(view));

  auto built = build_table_expectations(definitions, catalog, SharedText("main"), postgres, "{row}.xmin");
  ASSERT_TRUE(built.has_value()) << built.error();
  ASSERT_EQ(built->tables.size(), 3U);  // no definition: Undefined; another database; a union

  const TableExpectation& order_table = built->tables[0];
  EXPECT_EQ(order_table.set, "Orders");
  EXPECT_EQ(order_table.database, "main");
  EXPECT_EQ(order_table.schema, "sales");
  EXPECT_EQ(order_table.table, "order_rows");
  std::vector<std::string> names;
  std::vector<ColumnOrigin> origins;
  for (const ColumnExpectation& column : order_table.columns) {
    names.push_back(column.expected_name);
    origins.push_back(column.origin);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"id", "cust_id", "note", "total", "{row}.xmin"}));
  EXPECT_EQ(origins, (std::vector<ColumnOrigin>{ColumnOrigin::column, ColumnOrigin::column, ColumnOrigin::column,
                                                ColumnOrigin::database_computed, ColumnOrigin::etag_expression}));
  EXPECT_EQ(order_table.columns[1].column.name, "customer");
  EXPECT_EQ(order_table.columns[4].column.name, "$etag");

  EXPECT_EQ(built->tables[1].table, "Customers");
  EXPECT_EQ(built->tables[1].schema, "public");
  EXPECT_EQ(built->tables[2].table, "Lines");
  EXPECT_EQ(built->tables[2].columns.back().expected_name, "md5(row(a, b)::text)");
  EXPECT_EQ(built->tables[2].keys.size(), 2U);
  EXPECT_EQ(built->generated_keys, (std::map<std::string, std::string>{{"Orders", "id"}}));

  // Without a row-version expression a native tag keeps its own column name.
  auto no_row_version = build_table_expectations(definitions, catalog, SharedText("main"), postgres, std::nullopt);
  ASSERT_TRUE(no_row_version.has_value());
  EXPECT_EQ(no_row_version->tables[0].columns.back().expected_name, "$etag");
  EXPECT_EQ(no_row_version->tables[0].columns.back().origin, ColumnOrigin::column);
}

TEST(BuildTableExpectations, GeneratedKeysNeedOneServerAssignedIntegerKey) {
  struct Case {
    std::string_view name;
    EdmType type;
    std::vector<std::string_view> keys;
    bool generated;
  };
  const EdmType int64_codec = EdmType::encoded(*catalog::Codec::make(catalog::StoredType::int64, catalog::DecimalForm{}));
  const EdmType uint128_codec =
      EdmType::encoded(*catalog::Codec::make(catalog::StoredType::uint128, catalog::DecimalForm{}));
  const Case cases[] = {
      {"Byte", EdmType::of(EdmKind::byte), {"id"}, true},
      {"SByte", EdmType::of(EdmKind::sbyte), {"id"}, true},
      {"Int16", EdmType::of(EdmKind::int16), {"id"}, true},
      {"Int64", EdmType::of(EdmKind::int64), {"id"}, true},
      {"Encoded64", int64_codec, {"id"}, true},
      {"Encoded128", uint128_codec, {"id"}, false},
      {"Text", text, {"id"}, false},
      {"Decimal", EdmType::decimal(10, 0), {"id"}, false},
      {"TwoPart", int32, {"id", "other"}, false},
  };
  for (const Case& c : cases) {
    const std::vector<definitions::DataSourceDefinition> definitions = {
        definition("id: " + std::string(c.name) + "\nfields:\n  - {name: id, type: sequence}\n  - {name: other}\n")};
    const ServiceCatalog catalog =
        ServiceCatalog{}.with_set(stored_set(c.name, "main", {{"id", c.type}, {"other", int32}}, c.keys));
    auto built = build_table_expectations(definitions, catalog, SharedText("main"), sqlite, std::nullopt);
    ASSERT_TRUE(built.has_value()) << c.name;
    EXPECT_EQ(built->generated_keys.contains(std::string(c.name)), c.generated) << c.name;
  }
}

TEST(BuildTableExpectations, SchemaMessageEndsTheCall) {
  const std::vector<definitions::DataSourceDefinition> definitions = {definition("id: A\n"),
                                                                definition("id: Orders\nschema: main\n")};
  const ServiceCatalog catalog = ServiceCatalog{}
                                     .with_set(stored_set("A", "local", {{"id", int32}}))
                                     .with_set(stored_set("Orders", "local", {{"id", int32}}));
  auto built = build_table_expectations(definitions, catalog, SharedText("local"), sqlite, std::nullopt);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), "DataSource `Orders`: `schema` is set, but database `local` has no schemas");
}

TEST(CollectReferenceTargets, ConstrainedNavigationsToTablesOfTheSameDatabase) {
  const std::vector<definitions::DataSourceDefinition> definitions = {
      definition("id: OrderLine\nfields:\n  - {name: id}\n  - {name: order_id}\n"),
      definition("id: Order\ntableName: orders\nschema: sales\nfields:\n  - {name: id, nativeName: order_no}\n"),
  };
  auto order_line = [](std::string_view target) {
    EntitySet set = stored_set("OrderLine", "main", {{"id", int32}, {"order_id", int32}})
                        .with_navigation("order", target, {{"order_id", "id"}}, false)
                        .with_navigation("unconstrained", target, {{"order_id", "id"}}, false)
                        .with_navigation("missing_column", target, {{"order_id", "nope"}}, false)
                        .with_navigation("no_pairs", target, {}, false);
    for (auto& navigation : set.navigations) navigation.constrained = navigation.name != "unconstrained";
    return set;
  };
  const ServiceCatalog same = ServiceCatalog{}
                                  .with_set(order_line("Order"))
                                  .with_set(stored_set("Order", "main", {{"id", int32}}));
  auto built = build_table_expectations(definitions, same, SharedText("main"), postgres, std::nullopt);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(collect_reference_targets(same.sets(), built->tables, SharedText("main")),
            (std::vector<ReferenceTarget>{{"OrderLine/order", "sales", "orders", "order_no"}}));

  const ServiceCatalog split = ServiceCatalog{}
                                   .with_set(order_line("Order"))
                                   .with_set(stored_set("Order", "archive", {{"id", int32}}));
  auto split_built = build_table_expectations(definitions, split, SharedText("main"), postgres, std::nullopt);
  ASSERT_TRUE(split_built.has_value());
  EXPECT_TRUE(collect_reference_targets(split.sets(), split_built->tables, SharedText("main")).empty());
}

TEST(SetsInDatabase, StoredSetsOnlyAndTheirExpectations) {
  EntitySet view = stored_set("View", "main", {{"id", int32}});
  view.union_members = std::vector<catalog::UnionMember>{};
  const ServiceCatalog catalog = ServiceCatalog{}
                                     .with_set(stored_set("A", "main", {{"id", int32}}))
                                     .with_set(stored_set("B", "other", {{"id", int32}}))
                                     .with_set(std::move(view))
                                     .with_set(stored_set("C", "main", {{"id", int32}}));
  EXPECT_TRUE(any_set_in_database(catalog.sets(), "main"));
  EXPECT_FALSE(any_set_in_database(ServiceCatalog{}.with_set(EntitySet(catalog.sets()[2])).sets(), "main"));
  std::vector<std::string_view> names;
  for (const EntitySet* set : sets_in_database(catalog.sets(), "main")) names.push_back(set->name.view());
  EXPECT_EQ(names, (std::vector<std::string_view>{"A", "C"}));

  const std::vector<TableExpectation> tables = {{.table = "a", .set = SharedText("A")}};
  EXPECT_EQ(find_table_expectation(tables, "A"), &tables[0]);
  EXPECT_EQ(find_table_expectation(tables, "C"), nullptr);
  EXPECT_EQ(set_without_expectation(catalog.sets(), "main", tables), "entity set `C` has no definition");
  EXPECT_EQ(set_without_expectation(catalog.sets(), "other", tables), "entity set `B` has no definition");
  EXPECT_EQ(set_without_expectation(catalog.sets(), "nowhere", tables), std::nullopt);

  const std::map<std::string, std::string> set_databases = {{"A", "main"}, {"B", "other"}, {"C", "main"}};
  EXPECT_EQ(count_sets_in_database(set_databases, "main"), 2U);
  EXPECT_EQ(count_sets_in_database(set_databases, "none"), 0U);
}

}  // namespace
}  // namespace vorel::server::service_build
