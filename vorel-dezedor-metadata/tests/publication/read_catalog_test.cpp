#include <vorel/metadata/read_catalog.hpp>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

using catalog::EdmKind;

CsdlProperty property(std::string name, std::string type = "Edm.String") {
  CsdlProperty out;
  out.name = std::move(name);
  out.type = std::move(type);
  return out;
}

CsdlAnnotation annotation(std::string term, AnnotationValue value, std::optional<std::string> qualifier = {}) {
  return CsdlAnnotation{std::move(term), std::move(qualifier), std::move(value), {}};
}

CsdlEntityType entity(std::string name, std::vector<std::string> key, std::vector<CsdlProperty> properties) {
  CsdlEntityType out;
  out.name = std::move(name);
  out.key = std::move(key);
  out.properties = std::move(properties);
  return out;
}

CsdlNavigationProperty to_one(std::string name, std::string target, std::string local, std::string remote) {
  CsdlNavigationProperty out;
  out.name = std::move(name);
  out.type = "Shop." + target;
  out.collection = false;
  out.key_pairs.push_back({local, remote});
  out.referential_constraints.push_back({std::move(local), std::move(remote)});
  return out;
}

CsdlNavigationProperty to_many(std::string name, std::string target, std::optional<std::string> partner) {
  CsdlNavigationProperty out;
  out.name = std::move(name);
  out.type = "Shop." + target;
  out.collection = true;
  out.partner = std::move(partner);
  return out;
}

CsdlSchema schema_of(std::vector<CsdlEntityType> types) {
  CsdlSchema schema;
  schema.namespace_name = "Shop";
  schema.entity_types = std::move(types);
  return schema;
}

CatalogJoinFacts shop_facts() {
  CatalogJoinFacts facts;
  facts.namespace_name = "Shop";
  facts.default_database = ir::SharedText("main");
  return facts;
}

std::vector<std::string> set_names(const catalog::ServiceCatalog& result) {
  std::vector<std::string> names;
  for (const auto& set : result.sets()) names.emplace_back(set.name.view());
  return names;
}

std::vector<std::string> texts(const std::vector<ir::SharedText>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) out.emplace_back(name.view());
  return out;
}

const catalog::EntitySet& only_set(const catalog::ServiceCatalog& result) {
  EXPECT_EQ(result.sets().size(), 1u);
  return result.sets().front();
}

TEST(ReadCatalog, KeysFollowPropertyOrderAndKeylessTypesGetNoSet) {
  DiagnosticList diagnostics;
  const auto result = read_catalog(
      schema_of({entity("Pair", {"B", "A"}, {property("A"), property("B"), property("C", "Edm.Int32")}),
                 entity("NoKey", {}, {property("A")})}),
      shop_facts(), {}, diagnostics);
  const auto& set = only_set(result);
  EXPECT_FALSE(result.resolved());
  EXPECT_EQ(set.name, "Pair");
  EXPECT_EQ(set.database, "main");
  EXPECT_EQ(texts(set.keys), (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(set.properties.size(), 3u);
  EXPECT_EQ(set.properties[2].type, catalog::EdmType::of(EdmKind::int32));
  EXPECT_TRUE(diagnostics.empty());
}

TEST(ReadCatalog, AKeyPropertyThatCannotBeReadDiscardsTheSetWithOneDiagnostic) {
  DiagnosticList diagnostics;
  const auto result =
      read_catalog(schema_of({entity("Tiny", {"Id"}, {property("Id", "Edm.Byte"), property("Name")})}), shop_facts(), {},
                   diagnostics);
  EXPECT_TRUE(result.sets().empty());
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0], (ModelDiagnostic{"Tiny", "Edm.Byte", "Id", ModelDiagnosticKind::not_readable}));
}

TEST(ReadCatalog, StringListsCollectionsDescriptionsAndDecimalFacets) {
  auto tags = property("Tags");
  tags.collection = true;
  auto required_tags = property("Labels");
  required_tags.collection = true;
  required_tags.annotations.push_back(annotation("VorelData.Required", AnnotationValue::make_tag()));
  auto unlisted = property("Notes");
  unlisted.collection = true;
  auto numbers = property("Scores", "Edm.Int32");
  numbers.collection = true;
  auto exempt = property("Hidden", "Edm.Single");
  auto described = property("Title");
  described.annotations.push_back(annotation("Core.Description", AnnotationValue::make_string("qualified"), "q"));
  described.annotations.push_back(annotation("Core.Description", AnnotationValue::make_string(" The title ")));
  auto blank = property("Blank");
  blank.annotations.push_back(annotation("Core.Description", AnnotationValue::make_string("   ")));
  auto huge = property("Huge", "Edm.Decimal");
  huge.precision = 300;
  huge.scale = 2;
  auto money = property("Money", "Edm.Decimal");
  money.precision = 18;
  auto free = property("Free", "Edm.Decimal");
  free.precision = 10;
  free.scale = 2;

  auto facts = shop_facts();
  facts.string_list_columns = {{"Doc", "Tags"}, {"Doc", "Labels"}};
  facts.unreadable_columns = {{"Doc", "Hidden"}};
  facts.unconstrained_decimals = {{"Doc", "Free"}};
  facts.optional_on_create["Doc"] = {ir::SharedText("Title")};

  DiagnosticList diagnostics;
  const auto result = read_catalog(schema_of({entity("Doc", {"Id"},
                                                     {property("Id", "Edm.Int64"), tags, required_tags, unlisted, numbers,
                                                      exempt, described, blank, huge, money, free})}),
                                   facts, {}, diagnostics);
  const auto& set = only_set(result);

  const auto* carried_tags = catalog::find_property_by_name(set.properties, "Tags");
  ASSERT_NE(carried_tags, nullptr);
  EXPECT_TRUE(carried_tags->list_valued);
  EXPECT_EQ(texts(set.optional_on_create), (std::vector<std::string>{"Title", "Tags"}));
  EXPECT_EQ(texts(set.string_list_first), (std::vector<std::string>{"Tags", "Labels"}));
  EXPECT_EQ(texts(set.string_list_second), (std::vector<std::string>{"Tags", "Labels"}));
  EXPECT_EQ(catalog::find_property_by_name(set.properties, "Notes"), nullptr);
  EXPECT_EQ(catalog::find_property_by_name(set.properties, "Hidden"), nullptr);

  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(diagnostics[0], (ModelDiagnostic{"Doc", "Edm.String", "Notes", ModelDiagnosticKind::not_readable}));
  EXPECT_EQ(diagnostics[1], (ModelDiagnostic{"Doc", "Edm.Int32", "Scores", ModelDiagnosticKind::not_readable}));

  EXPECT_EQ(catalog::find_property_by_name(set.properties, "Title")->description, ir::SharedText(" The title "));
  EXPECT_FALSE(catalog::find_property_by_name(set.properties, "Blank")->description);
  EXPECT_EQ(catalog::find_property_by_name(set.properties, "Huge")->type, catalog::EdmType::decimal(std::nullopt, 2));
  EXPECT_EQ(catalog::find_property_by_name(set.properties, "Money")->type, catalog::EdmType::decimal(18, std::nullopt));
  EXPECT_EQ(catalog::find_property_by_name(set.properties, "Free")->type,
            catalog::EdmType::decimal(std::nullopt, std::nullopt));
}

TEST(ReadCatalog, StorageFactsDatabasesVirtualSourcesETagsAndWriteFlags) {
  auto facts = shop_facts();
  facts.set_databases["Orders"] = ir::SharedText("sales");
  facts.virtual_sources["Orders"] = ir::SharedText("script:orders");
  facts.virtual_source_writes["Orders"] = VirtualSourceWrites{false, true, false};
  facts.virtual_sources["Feed"] = ir::SharedText("script:feed");
  facts.etag_opt_out = {"Feed"};
  facts.native_etag_sets = {"Feed", "Plain"};
  facts.caller_keys = {"Plain"};
  facts.write_check_sets = {"Plain"};

  DiagnosticList diagnostics;
  const auto result = read_catalog(schema_of({entity("Orders", {"Id"}, {property("Id")}),
                                              entity("Feed", {"Id"}, {property("Id")}),
                                              entity("Plain", {"Id"}, {property("Id")})}),
                                   facts, {}, diagnostics);
  ASSERT_EQ(result.sets().size(), 3u);
  const auto& orders = result.sets()[0];
  EXPECT_EQ(orders.database, "script:orders");
  EXPECT_FALSE(orders.read_only_reason);
  ASSERT_EQ(orders.write_refusals.size(), 2u);
  EXPECT_EQ(orders.write_refusals[0].kind, catalog::WriteKind::insert);
  EXPECT_EQ(orders.write_refusals[0].message,
            "`Orders` is a virtual source whose script declares no `add` function: that write is not available");
  EXPECT_EQ(orders.write_refusals[1].kind, catalog::WriteKind::remove);

  const auto& feed = result.sets()[1];
  EXPECT_EQ(feed.read_only_reason, "`Feed` is a virtual source and is read-only");
  EXPECT_TRUE(feed.write_refusals.empty());
  EXPECT_EQ(feed.etag.kind, catalog::EtagMode::Kind::none);

  const auto& plain = result.sets()[2];
  EXPECT_EQ(plain.database, "main");
  EXPECT_EQ(plain.etag.kind, catalog::EtagMode::Kind::native);
  EXPECT_TRUE(plain.write_flags.caller_keys);
  EXPECT_TRUE(plain.write_flags.planner_flag);
  EXPECT_FALSE(plain.write_flags.updates_without_read);
  EXPECT_FALSE(plain.read_only_reason);
}

TEST(ReadCatalog, ALaterTypeOfTheSameNameReplacesTheEarlierAndUnionsComeLast) {
  auto second = entity("A", {"Id"}, {property("Id"), property("Extra")});
  UnionMemberMap unions;
  unions["A"] = {catalog::UnionMember{ir::SharedText("B"), {}}};
  unions["B"] = {catalog::UnionMember{ir::SharedText("Missing"), {}}};
  DiagnosticList diagnostics;
  const auto result = read_catalog(
      schema_of({entity("A", {"Id"}, {property("Id")}), entity("B", {"Id"}, {property("Id")}), second}), shop_facts(),
      unions, diagnostics);
  EXPECT_EQ(set_names(result), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(result.sets()[1].properties.size(), 2u);
  ASSERT_TRUE(result.sets()[1].union_members);
  EXPECT_EQ(result.sets()[1].union_members->front().set, "B");
  EXPECT_FALSE(result.sets()[0].union_members);  // its member set is missing
}

TEST(ReadCatalog, NavigationsNeedReadableKeysAndCollectionsTakeTheirPartnersConstraint) {
  auto order = entity("Order", {"Id"}, {property("Id", "Edm.Int64"), property("CustomerId", "Edm.Single")});
  order.navigation_properties.push_back(to_one("Customer", "Customer", "CustomerId", "Id"));
  auto line = entity("Line", {"Id"}, {property("Id", "Edm.Int64"), property("CustomerId", "Edm.Int64")});
  line.navigation_properties.push_back(to_one("Buyer", "Customer", "CustomerId", "Id"));
  auto customer = entity("Customer", {"Id"}, {property("Id", "Edm.Int64")});
  customer.navigation_properties.push_back(to_many("Lines", "Line", "Buyer"));
  customer.navigation_properties.push_back(to_many("Orphans", "Line", std::nullopt));
  customer.navigation_properties.push_back(to_many("Ghosts", "Nowhere", "X"));

  DiagnosticList diagnostics;
  const auto result = read_catalog(schema_of({order, line, customer}), shop_facts(), {}, diagnostics);
  ASSERT_EQ(result.sets().size(), 3u);
  EXPECT_TRUE(result.sets()[0].navigations.empty());
  const auto& customers = result.sets()[2];
  ASSERT_EQ(customers.navigations.size(), 1u);
  EXPECT_EQ(customers.navigations[0].name, "Lines");
  EXPECT_EQ(customers.navigations[0].target, "Line");
  EXPECT_TRUE(customers.navigations[0].many);
  ASSERT_EQ(customers.navigations[0].key_pairs.size(), 1u);
  EXPECT_EQ(customers.navigations[0].key_pairs[0].first, "Id");
  EXPECT_EQ(customers.navigations[0].key_pairs[0].second, "CustomerId");

  const ModelDiagnostic dropped{"Order",
                                "`Order`: the navigation `Customer` is dropped: its key `CustomerId` is not a property "
                                "of `Order` the service can read",
                                "CustomerId", ModelDiagnosticKind::navigation_key};
  EXPECT_EQ(diagnostics, (DiagnosticList{{"Order", "Edm.Single", "CustomerId", ModelDiagnosticKind::not_readable}, dropped}));
}

CsdlEntityType category(std::vector<std::pair<std::string, std::string>> links,
                        std::optional<platform::Json> root_value, std::string parent_type = "Edm.Int32") {
  auto parent = property("ParentId", parent_type);
  if (root_value) parent.annotations.push_back(annotation("VorelData.RootValue", AnnotationValue::make_json(*root_value)));
  auto type = entity("Category", {"Id"}, {property("Id", parent_type), parent, property("OwnerId", parent_type)});
  for (const auto& [name, local] : links) type.navigation_properties.push_back(to_one(name, "Category", local, "Id"));
  return type;
}

TEST(ReadCatalog, ParentLinksBecomeNamedHierarchies) {
  DiagnosticList diagnostics;
  auto one = read_catalog(schema_of({category({{"Parent", "ParentId"}}, std::nullopt)}), shop_facts(), {}, diagnostics);
  ASSERT_EQ(only_set(one).hierarchies.size(), 1u);
  const auto& tree = only_set(one).hierarchies[0];
  EXPECT_EQ(tree.name, "CategoryTree");
  EXPECT_EQ(tree.key, "Id");
  EXPECT_EQ(tree.parent_key, "ParentId");
  EXPECT_EQ(tree.navigation, "Parent");
  EXPECT_FALSE(tree.root_value);

  auto two = read_catalog(schema_of({category({{"parent", "ParentId"}, {"Owner", "OwnerId"}}, std::nullopt)}),
                          shop_facts(), {}, diagnostics);
  ASSERT_EQ(only_set(two).hierarchies.size(), 2u);
  EXPECT_EQ(only_set(two).hierarchies[0].name, "CategoryParentTree");
  EXPECT_EQ(only_set(two).hierarchies[1].name, "CategoryOwnerTree");
  EXPECT_TRUE(diagnostics.empty());
}

struct RootValueCase {
  std::string_view json;
  std::string_view parent_type;
  std::optional<std::int64_t> integer;  // the root value when it is a number
  std::string_view diagnostic;          // empty: the hierarchy is published
};

constexpr RootValueCase root_value_cases[] = {
    {R"(" 42 ")", "Edm.Int32", 42, ""},
    {R"(7)", "Edm.Int64", 7, ""},
    {R"(-7)", "Edm.Int64", -7, ""},
    {R"(null)", "Edm.Int32", std::nullopt, ""},
    {R"("4x2")", "Edm.Int32", std::nullopt,
     R"(`rootValue` "4x2" is not a Edm.Int32 value; `Parent` is not published as a hierarchy)"},
    {R"(2.5)", "Edm.Int64", std::nullopt,
     "`rootValue` 2.5 is not a Edm.Int64 value; `Parent` is not published as a hierarchy"},
    {R"("  ")", "Edm.Int64", std::nullopt,
     R"(`rootValue` "  " is not a Edm.Int64 value; `Parent` is not published as a hierarchy)"},
    {R"("a")", "Edm.Guid", std::nullopt,
     R"(`rootValue` "a" is not a Edm.Guid value; `Parent` is not published as a hierarchy)"},
};

TEST(ReadCatalog, RootValuesMustFitTheParentKey) {
  for (const auto& [json, parent_type, integer, diagnostic] : root_value_cases) {
    SCOPED_TRACE(json);
    DiagnosticList diagnostics;
    const auto root = platform::parse_json(json);
    ASSERT_TRUE(root);
    const auto result = read_catalog(schema_of({category({{"Parent", "ParentId"}}, *root, std::string(parent_type))}),
                                     shop_facts(), {}, diagnostics);
    const auto& set = only_set(result);
    EXPECT_EQ(set.navigations.size(), 1u);
    if (!diagnostic.empty()) {
      EXPECT_TRUE(set.hierarchies.empty());
      ASSERT_EQ(diagnostics.size(), 1u);
      EXPECT_EQ(diagnostics[0],
                (ModelDiagnostic{"Category", std::string(diagnostic), "ParentId", ModelDiagnosticKind::hierarchy_root_value}));
      continue;
    }
    EXPECT_TRUE(diagnostics.empty());
    ASSERT_EQ(set.hierarchies.size(), 1u);
    if (integer) {
      EXPECT_EQ(set.hierarchies[0].root_value, ir::Value::int64(*integer));
    } else {
      EXPECT_FALSE(set.hierarchies[0].root_value);
    }
  }
}

TEST(ReadCatalog, StringRootValuesAndLinksThatAreNotParents) {
  DiagnosticList diagnostics;
  const auto text_root = platform::parse_json(R"("root")");
  auto type = category({{"Parent", "ParentId"}}, *text_root, "Edm.String");
  auto twice = to_one("Both", "Category", "ParentId", "Id");
  twice.referential_constraints.push_back({"OwnerId", "Id"});
  type.navigation_properties.push_back(twice);
  auto children = to_many("Children", "Category", "Parent");
  type.navigation_properties.push_back(children);
  const auto result = read_catalog(schema_of({type}), shop_facts(), {}, diagnostics);
  const auto& set = only_set(result);
  EXPECT_EQ(set.navigations.size(), 3u);
  ASSERT_EQ(set.hierarchies.size(), 1u);
  EXPECT_EQ(set.hierarchies[0].root_value, ir::Value::string("root"));
  EXPECT_EQ(set.hierarchies[0].name, "CategoryTree");
}

CsdlTypeDefinition type_definition(std::string name, std::vector<CsdlAnnotation> annotations) {
  return CsdlTypeDefinition{std::move(name), "Edm.Int64", std::nullopt, std::move(annotations)};
}

TEST(ResolvePropertyType, PrimitivesAndEncodedKeyDefinitions) {
  CsdlSchema schema;
  schema.namespace_name = "Shop";
  schema.type_definitions = {
      type_definition("OrderKey", {annotation("VorelData.StoredType", AnnotationValue::make_string("Int64")),
                                   annotation("VorelData.Encoding", AnnotationValue::make_string("padded:20"))}),
      type_definition("WideKey", {annotation("VorelData.StoredType", AnnotationValue::make_string("UInt64")),
                                  annotation("VorelData.Encoding", AnnotationValue::make_string("padded:20"))}),
      type_definition("BadKey", {annotation("VorelData.StoredType", AnnotationValue::make_string("Int64")),
                                 annotation("VorelData.Encoding", AnnotationValue::make_string("nonsense"))}),
      type_definition("LateKey", {annotation("VorelData.StoredType", AnnotationValue::make_number("1")),
                                  annotation("VorelData.StoredType", AnnotationValue::make_string("Int64")),
                                  annotation("VorelData.Encoding", AnnotationValue::make_string("padded:20"))}),
  };
  const auto encoded = resolve_property_type(schema, "Shop.OrderKey");
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->kind, EdmKind::encoded);
  EXPECT_EQ(encoded->codec->stored(), catalog::StoredType::int64);
  for (const std::string_view name : {"Shop.WideKey", "Shop.BadKey", "Shop.LateKey", "Other.OrderKey", "OrderKey",
                                      "Edm.Int16", "Edm.Single", "Edm.Byte", "Edm.SByte", "Edm.Stream"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(resolve_property_type(schema, name));
  }
  EXPECT_EQ(resolve_property_type(schema, "Edm.Decimal"), catalog::EdmType::decimal(std::nullopt, std::nullopt));
  EXPECT_EQ(edm_type_of_name("Edm.DateTimeOffset"), catalog::EdmType::of(EdmKind::date_time_offset));
}

TEST(ReadCatalog, CollationsComeFromTheColumnOrTheFirstUnionMemberThatHasOne) {
  auto facts = shop_facts();
  facts.column_collations[{"People", "Name"}] = "und-ci";
  facts.column_collations[{"People", "Age"}] = "und-ci";
  facts.column_collations[{"B", "N2"}] = "x";
  facts.collation_first_flag_sets = {"B"};
  facts.collation_second_flag_sets = {"People"};
  UnionMemberMap unions;
  unions["All"] = {
      catalog::UnionMember{ir::SharedText("A"), {catalog::UnionColumn{ir::SharedText("Name"), ir::SharedText("N1")}}},
      catalog::UnionMember{ir::SharedText("B"), {catalog::UnionColumn{ir::SharedText("Name"), ir::SharedText("N2")}}},
  };
  DiagnosticList diagnostics;
  const auto result = read_catalog(
      schema_of({entity("People", {"Id"}, {property("Id"), property("Name"), property("Age", "Edm.Int32")}),
                 entity("All", {"Id"}, {property("Id"), property("Name")}), entity("A", {"Id"}, {property("Id")}),
                 entity("B", {"Id"}, {property("Id")})}),
      facts, unions, diagnostics);
  ASSERT_EQ(result.sets().size(), 4u);
  const auto& people = result.sets()[0];
  ASSERT_EQ(people.collation_overrides.size(), 1u);
  EXPECT_EQ(people.collation_overrides[0].property, "Name");
  EXPECT_EQ(people.collation_overrides[0].collation, "und-ci");
  EXPECT_FALSE(people.collation_overrides[0].first_flag);
  EXPECT_TRUE(people.collation_overrides[0].second_flag);

  const auto& all = result.sets()[3];
  EXPECT_EQ(all.name, "All");
  ASSERT_EQ(all.collation_overrides.size(), 1u);
  EXPECT_EQ(all.collation_overrides[0].collation, "x");
  EXPECT_TRUE(all.collation_overrides[0].first_flag);
  EXPECT_FALSE(all.collation_overrides[0].second_flag);
}

TEST(ReadCatalog, KeylessSetsFromSetFunctions) {
  CsdlSchema schema = schema_of({});
  auto list = property("List");
  list.collection = true;
  schema.complex_types.push_back(CsdlComplexType{"ReportRow", {property("Total", "Edm.Double"), list}, {}});
  schema.set_functions.push_back(CsdlSetFunction{"Report", "Shop.ReportRow", {}});
  schema.set_functions.push_back(CsdlSetFunction{"Lost", "Shop.NoRow", {}});
  auto facts = shop_facts();
  facts.set_databases["Report"] = ir::SharedText("warehouse");
  facts.unreadable_columns = {{"Report", "List"}};  // applies to entity sets only
  DiagnosticList diagnostics;
  const auto result = read_catalog(schema, facts, {}, diagnostics);
  const auto& set = only_set(result);
  EXPECT_EQ(set.name, "Report");
  EXPECT_EQ(set.database, "warehouse");
  EXPECT_TRUE(set.keys.empty());
  ASSERT_EQ(set.properties.size(), 1u);
  EXPECT_EQ(set.properties[0].type, catalog::EdmType::of(EdmKind::double_));
  EXPECT_EQ(diagnostics, (DiagnosticList{{"Report", "Edm.String", "List", ModelDiagnosticKind::not_readable}}));
}

}  // namespace
}  // namespace vorel::metadata
