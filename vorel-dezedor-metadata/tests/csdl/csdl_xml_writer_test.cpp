#include <vorel/metadata/csdl_xml.hpp>

#include <gtest/gtest.h>

#include <vorel/metadata/csdl.hpp>

namespace vorel::metadata {
namespace {

using Value = AnnotationValue;
using Expr = CsdlDynamicExpression;

// The text between the DataServices lines, the part most tests look at.
std::string schema_lines(const CsdlDocument& document) {
  const std::string xml = write_csdl_xml(document);
  const std::string open = "  <edmx:DataServices>\n";
  const std::size_t start = xml.find(open);
  const std::size_t end = xml.find("  </edmx:DataServices>\n");
  EXPECT_NE(start, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  if (start == std::string::npos || end == std::string::npos) return xml;
  return xml.substr(start + open.size(), end - start - open.size());
}

CsdlDocument document_in(std::string namespace_name) {
  CsdlDocument document;
  document.schema.namespace_name = std::move(namespace_name);
  return document;
}

TEST(WriteCsdlXml, WritesTheFrameReferencesAndAnEmptySchema) {
  CsdlDocument document = document_in("NS");
  document.references.push_back({.json_uri = "https://v.example/Core.json",
                                 .xml_uri = "https://v.example/Core.xml?a=1&b=2",
                                 .includes = {{.namespace_name = "Org.OData.Core.V1", .alias = "Core"},
                                              {.namespace_name = "Other"}}});
  document.references.push_back({.xml_uri = "https://v.example/None.xml"});
  EXPECT_EQ(write_csdl_xml(document),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<edmx:Edmx Version=\"4.01\" xmlns:edmx=\"http://docs.oasis-open.org/odata/ns/edmx\">\n"
            "  <edmx:Reference Uri=\"https://v.example/Core.xml?a=1&amp;b=2\">\n"
            "    <edmx:Include Namespace=\"Org.OData.Core.V1\" Alias=\"Core\"/>\n"
            "    <edmx:Include Namespace=\"Other\"/>\n"
            "  </edmx:Reference>\n"
            "  <edmx:Reference Uri=\"https://v.example/None.xml\">\n"
            "  </edmx:Reference>\n"
            "  <edmx:DataServices>\n"
            "    <Schema Namespace=\"NS\" xmlns=\"http://docs.oasis-open.org/odata/ns/edm\">\n"
            "    </Schema>\n"
            "  </edmx:DataServices>\n"
            "</edmx:Edmx>\n");
  CsdlDocument bare = document_in("NS");
  bare.schema.alias = "N";
  const std::string text = write_csdl_xml(bare);
  EXPECT_NE(text.find("\n  <edmx:DataServices>\n    <Schema Namespace=\"NS\" Alias=\"N\" xmlns="), std::string::npos);
}

TEST(WriteCsdlXml, WritesEverySchemaChildInItsFixedOrder) {
  CsdlDocument document = document_in("Shop");
  CsdlSchema& schema = document.schema;
  schema.terms.push_back({.name = "Plain", .type = "Edm.String", .description = "a\tb\nc<d>&'"});
  schema.terms.push_back({.name = "Many", .type = "Edm.Int32", .collection = true, .applies_to = {"Property", "EntitySet"},
                          .description = ""});
  schema.type_definitions.push_back({.name = "Bare", .underlying_type = "Edm.String"});
  schema.type_definitions.push_back({.name = "RecordId", .underlying_type = "Edm.String", .max_length = 17,
                                     .annotations = {{.term = "VorelData.StoredType", .value = Value::make_string("Int64")}}});
  schema.entity_types.push_back(
      {.name = "Order",
       .key = {"id", "line"},
       .properties = {{.name = "id", .type = "Edm.Int64", .nullable = false},
                      {.name = "tags", .type = "Edm.String", .collection = true, .nullable = false},
                      {.name = "amount", .type = "Edm.Decimal", .max_length = 4, .precision = 10, .scale = 2,
                       .default_value = platform::Json(platform::JsonObject{{"b", 1}, {"a", "x\"y"}})},
                      {.name = "status", .type = "Edm.String", .default_value = platform::Json("new \"one\""),
                       .annotations = {{.term = "Core.Computed", .value = Value::make_bool(true)}}},
                      {.name = "rate", .type = "Edm.Double", .default_value = platform::Json::number_from_text("1.5")}},
       .navigation_properties = {{.name = "customer", .type = "Shop.Customer", .nullable = false, .partner = "orders",
                                  .referential_constraints = {{"customerId", "id"}}},
                                 {.name = "lines", .type = "Shop.Line", .collection = true, .nullable = false},
                                 {.name = "note", .type = "Shop.Note",
                                  .annotations = {{.term = "VorelData.Owned", .value = Value::make_tag()}}}},
       .annotations = {{.term = "Capabilities.FilterRestrictions",
                        .qualifier = "Q",
                        .value = Value::make_record({{"Filterable", Value::make_bool(false)}}),
                        .annotations = {{.term = "Core.Description", .value = Value::make_string("why")}}}}});
  schema.entity_types.push_back({.name = "Empty"});
  schema.complex_types.push_back({.name = "LogRow", .properties = {{.name = "at", .type = "Edm.DateTimeOffset"}}});
  schema.set_functions.push_back({.name = "Log", .entity_type = "Shop.LogRow",
                                  .annotations = {{.term = "Core.Description", .value = Value::make_string("log")}}});
  schema.operations.push_back({.name = "Ping"});
  schema.operations.push_back({.name = "Log", .binding = CsdlBinding{.type = "Shop.Order"}});
  schema.operations.push_back(
      {.name = "price", .is_function = true, .is_composable = true,
       .binding = CsdlBinding{.type = "Shop.Order", .collection = true},
       .parameters = {{.name = "n", .type = "Edm.Int32", .nullable = false, .optional = true, .default_value = "a\"b"},
                      {.name = "m", .type = "Edm.String", .collection = true, .nullable = false, .optional = true},
                      {.name = "k", .type = "Edm.Int32"},
                      {.name = "j", .type = "Edm.Int32",
                       .annotations = {{.term = "VorelData.StructuredDefault", .value = Value::make_json(platform::Json(nullptr))}}}},
       .return_type = CsdlReturnType{.type = "Edm.Decimal", .collection = true, .nullable = false}});
  schema.entity_container = CsdlEntityContainer{
      .name = "Container",
      .entity_sets = {{.name = "Orders", .entity_type = "Shop.Order",
                       .navigation_property_bindings = {{.path = "customer", .target = "Customers"}},
                       .annotations = {{.term = "Core.OptimisticConcurrency", .value = Value::make_collection({})}}},
                      {.name = "Plain", .entity_type = "Shop.Empty"},
                      {.name = "Tagged", .entity_type = "Shop.Empty",
                       .annotations = {{.term = "Aggregation.ApplySupported", .value = Value::make_record({})}}}},
      .function_imports = {"Log"},
      .annotations = {{.term = "VorelData.Tagged"}}};

  EXPECT_EQ(schema_lines(document),
            R"xml(    <Schema Namespace="Shop" xmlns="http://docs.oasis-open.org/odata/ns/edm">
      <Term Name="Plain" Type="Edm.String">
        <Annotation Term="Core.Description" String="a&#9;b&#10;c&lt;d&gt;&amp;'"/>
      </Term>
      <Term Name="Many" Type="Collection(Edm.Int32)" AppliesTo="Property EntitySet">
        <Annotation Term="Core.Description" String=""/>
      </Term>
      <TypeDefinition Name="Bare" UnderlyingType="Edm.String"/>
      <TypeDefinition Name="RecordId" UnderlyingType="Edm.String" MaxLength="17">
        <Annotation Term="VorelData.StoredType" String="Int64"/>
      </TypeDefinition>
      <EntityType Name="Order">
        <Key>
          <PropertyRef Name="id"/>
          <PropertyRef Name="line"/>
        </Key>
        <Property Name="id" Type="Edm.Int64" Nullable="false"/>
        <Property Name="tags" Type="Collection(Edm.String)" Nullable="false"/>
        <Property Name="amount" Type="Edm.Decimal" MaxLength="4" Precision="10" Scale="2" DefaultValue="{&quot;a&quot;:&quot;x\&quot;y&quot;,&quot;b&quot;:1}"/>
        <Property Name="status" Type="Edm.String" DefaultValue="new &quot;one&quot;">
          <Annotation Term="Org.OData.Core.V1.Computed" Bool="true"/>
        </Property>
        <Property Name="rate" Type="Edm.Double" DefaultValue="1.5"/>
        <NavigationProperty Name="customer" Type="Shop.Customer" Nullable="false" Partner="orders">
          <ReferentialConstraint Property="customerId" ReferencedProperty="id"/>
        </NavigationProperty>
        <NavigationProperty Name="lines" Type="Collection(Shop.Line)"/>
        <NavigationProperty Name="note" Type="Shop.Note">
          <Annotation Term="VorelData.Owned" Bool="true"/>
        </NavigationProperty>
        <Annotation Term="Org.OData.Capabilities.V1.FilterRestrictions" Qualifier="Q">
          <Record>
            <PropertyValue Property="Filterable" Bool="false"/>
          </Record>
          <Annotation Term="Org.OData.Core.V1.Description" String="why"/>
        </Annotation>
      </EntityType>
      <EntityType Name="Empty">
      </EntityType>
      <ComplexType Name="LogRow">
        <Property Name="at" Type="Edm.DateTimeOffset"/>
      </ComplexType>
      <Function Name="Log" IsComposable="true">
        <ReturnType Type="Collection(Shop.LogRow)"/>
        <Annotation Term="Org.OData.Core.V1.Description" String="log"/>
      </Function>
      <Action Name="Ping"/>
      <Action Name="Log" IsBound="true">
        <Parameter Name="_it" Type="Shop.Order"/>
      </Action>
      <Function Name="price" IsBound="true" IsComposable="true">
        <Parameter Name="_it" Type="Collection(Shop.Order)"/>
        <Parameter Name="n" Type="Edm.Int32" Nullable="false">
          <Annotation Term="Core.OptionalParameter">
            <Record>
              <PropertyValue Property="DefaultValue" String="a&quot;b"/>
            </Record>
          </Annotation>
        </Parameter>
        <Parameter Name="m" Type="Collection(Edm.String)" Nullable="false">
          <Annotation Term="Core.OptionalParameter">
            <Record/>
          </Annotation>
        </Parameter>
        <Parameter Name="k" Type="Edm.Int32"/>
        <Parameter Name="j" Type="Edm.Int32">
          <Annotation Term="VorelData.StructuredDefault">
            <Null/>
          </Annotation>
        </Parameter>
        <ReturnType Type="Collection(Edm.Decimal)" Nullable="false"/>
      </Function>
      <EntityContainer Name="Container">
        <FunctionImport Name="Log" Function="Shop.Log" IncludeInServiceDocument="true"/>
        <EntitySet Name="Orders" EntityType="Shop.Order">
          <NavigationPropertyBinding Path="customer" Target="Customers"/>
        </EntitySet>
        <EntitySet Name="Plain" EntityType="Shop.Empty"/>
        <EntitySet Name="Tagged" EntityType="Shop.Empty"/>
        <Annotation Term="VorelData.Tagged" Bool="true"/>
      </EntityContainer>
      <Annotations Target="Shop.Container/Orders">
        <Annotation Term="Org.OData.Core.V1.OptimisticConcurrency">
          <Collection>
          </Collection>
        </Annotation>
      </Annotations>
      <Annotations Target="Shop.Container/Tagged">
        <Annotation Term="Org.OData.Aggregation.V1.ApplySupported">
          <Record>
          </Record>
        </Annotation>
      </Annotations>
    </Schema>
)xml");
}

// One annotation on an entity type, so the value's lines stand at 8 spaces and deeper.
std::string annotation_lines(Value value) {
  CsdlDocument document = document_in("NS");
  document.schema.entity_types.push_back({.name = "T", .annotations = {{.term = "T.V", .value = std::move(value)}}});
  std::string lines = schema_lines(document);
  const std::string open = "      <EntityType Name=\"T\">\n";
  const std::string close = "      </EntityType>\n";
  const std::size_t start = lines.find(open);
  const std::size_t end = lines.find(close);
  if (start == std::string::npos || end == std::string::npos) return lines;
  return lines.substr(start + open.size(), end - start - open.size());
}

TEST(WriteCsdlXml, WritesEachKindOfAnnotationValue) {
  platform::JsonObject object{{"b", platform::Json(platform::JsonArray{platform::Json(true), platform::Json(2)})},
                              {"a", platform::Json(nullptr)}};
  struct Case {
    const char* name;
    Value value;
    std::string_view lines;
  };
  const Case cases[] = {
      {"tag", Value::make_tag(), "        <Annotation Term=\"T.V\" Bool=\"true\"/>\n"},
      {"int", Value::make_number("-3"), "        <Annotation Term=\"T.V\" Int=\"-3\"/>\n"},
      {"decimal point", Value::make_number("0.5"), "        <Annotation Term=\"T.V\" Decimal=\"0.5\"/>\n"},
      {"exponent", Value::make_number("1E6"), "        <Annotation Term=\"T.V\" Decimal=\"1E6\"/>\n"},
      {"small exponent", Value::make_number("1e-3"), "        <Annotation Term=\"T.V\" Decimal=\"1e-3\"/>\n"},
      {"enum members", Value::make_enum_member("Core.Permission", "Read, Write"),
       "        <Annotation Term=\"T.V\" EnumMember=\"Core.Permission/Read Core.Permission/Write\"/>\n"},
      {"enum trailing comma", Value::make_enum_member("Capabilities.NavigationType", "A,"),
       "        <Annotation Term=\"T.V\" EnumMember=\"Capabilities.NavigationType/A Capabilities.NavigationType/\"/>\n"},
      {"property path", Value::make_property_path("a/b"), "        <Annotation Term=\"T.V\" PropertyPath=\"a/b\"/>\n"},
      {"navigation path", Value::make_navigation_property_path("n"),
       "        <Annotation Term=\"T.V\" NavigationPropertyPath=\"n\"/>\n"},
      {"json string", Value::make_json(platform::Json("x<y")), "        <Annotation Term=\"T.V\" String=\"x&lt;y\"/>\n"},
      {"json number", Value::make_json(platform::Json(12)), "        <Annotation Term=\"T.V\" Int=\"12\"/>\n"},
      {"json boolean", Value::make_json(platform::Json(false)), "        <Annotation Term=\"T.V\" Bool=\"false\"/>\n"},
      {"json object sorted", Value::make_json(platform::Json(object)),
       "        <Annotation Term=\"T.V\">\n"
       "          <Record>\n"
       "            <PropertyValue Property=\"a\">\n"
       "              <Null/>\n"
       "            </PropertyValue>\n"
       "            <PropertyValue Property=\"b\">\n"
       "              <Collection>\n"
       "                <Bool>true</Bool>\n"
       "                <Int>2</Int>\n"
       "              </Collection>\n"
       "            </PropertyValue>\n"
       "          </Record>\n"
       "        </Annotation>\n"},
      {"collection items as elements",
       Value::make_collection({Value::make_tag(), Value::make_bool(false), Value::make_string("s&"),
                               Value::make_number("2.5"), Value::make_enum_member("E.T", "A"),
                               Value::make_property_path("p"), Value::make_navigation_property_path("q")}),
       "        <Annotation Term=\"T.V\">\n"
       "          <Collection>\n"
       "            <Bool>true</Bool>\n"
       "            <Bool>false</Bool>\n"
       "            <String>s&amp;</String>\n"
       "            <Decimal>2.5</Decimal>\n"
       "            <EnumMember>E.T/A</EnumMember>\n"
       "            <PropertyPath>p</PropertyPath>\n"
       "            <NavigationPropertyPath>q</NavigationPropertyPath>\n"
       "          </Collection>\n"
       "        </Annotation>\n"},
      {"record with nested collection and annotations",
       Value::make_record({{"Paths", Value::make_collection({Value::make_property_path("a")})},
                           {"Say \"hi\"", Value::make_string("x")}},
                          {{.term = "Core.Description", .qualifier = "q", .value = Value::make_string("d")}}),
       "        <Annotation Term=\"T.V\">\n"
       "          <Record>\n"
       "            <PropertyValue Property=\"Paths\">\n"
       "              <Collection>\n"
       "                <PropertyPath>a</PropertyPath>\n"
       "              </Collection>\n"
       "            </PropertyValue>\n"
       "            <PropertyValue Property=\"Say &quot;hi&quot;\" String=\"x\"/>\n"
       "            <Annotation Term=\"Org.OData.Core.V1.Description\" Qualifier=\"q\" String=\"d\"/>\n"
       "          </Record>\n"
       "        </Annotation>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(annotation_lines(c.value), c.lines);
  }
}

Expr literal(CsdlLiteral::Kind kind, std::string text) {
  return Expr{.kind = Expr::Kind::literal, .literal = {.kind = kind, .text = std::move(text)}};
}

Expr node(Expr::Kind kind, std::string text, std::vector<Expr> operands = {}) {
  return Expr{.kind = kind, .text = std::move(text), .operands = std::move(operands)};
}

TEST(WriteCsdlXml, WritesDynamicExpressionsWithTheirOwnEscaping) {
  using Kind = Expr::Kind;
  using Lit = CsdlLiteral::Kind;
  struct Case {
    const char* name;
    Expr expression;
    std::string_view lines;
  };
  const Case cases[] = {
      {"null", literal(Lit::null, ""), "<Null/>\n"},
      {"bool", Expr{.kind = Kind::literal, .literal = {.kind = Lit::boolean, .boolean = true}}, "<Bool>true</Bool>\n"},
      {"date", literal(Lit::date, "2024-01-31"), "<Date>2024-01-31</Date>\n"},
      {"float unchecked", literal(Lit::float_number, "NaN"), "<Float>NaN</Float>\n"},
      {"string keeps tab and line feed", literal(Lit::string, "a\tb\n<c\"&"), "<String>a\tb\n&lt;c&quot;&amp;</String>\n"},
      {"guid", literal(Lit::guid, "g"), "<Guid>g</Guid>\n"},
      {"path", node(Kind::path, "a/b"), "<Path>a/b</Path>\n"},
      {"operator",
       node(Kind::binary_operator, "And", {node(Kind::path, "x"), literal(Lit::int_number, "1")}),
       "<And>\n  <Path>x</Path>\n  <Int>1</Int>\n</And>\n"},
      {"not", node(Kind::logical_not, "", {node(Kind::property_path, "p")}),
       "<Not>\n  <PropertyPath>p</PropertyPath>\n</Not>\n"},
      {"neg", node(Kind::negate, "", {literal(Lit::decimal, "1.5")}), "<Neg>\n  <Decimal>1.5</Decimal>\n</Neg>\n"},
      {"if without else",
       node(Kind::conditional, "", {node(Kind::path, "c"), literal(Lit::string, "t")}),
       "<If>\n  <Path>c</Path>\n  <String>t</String>\n</If>\n"},
      {"in",
       node(Kind::in_list, "", {node(Kind::path, "Status"), literal(Lit::string, "A"), literal(Lit::string, "B")}),
       "<In>\n  <Path>Status</Path>\n  <Collection>\n    <String>A</String>\n    <String>B</String>\n"
       "  </Collection>\n</In>\n"},
      {"in without items", node(Kind::in_list, "", {node(Kind::path, "S")}),
       "<In>\n  <Path>S</Path>\n  <Collection>\n  </Collection>\n</In>\n"},
      {"apply", node(Kind::apply, "odata.matchesPattern", {node(Kind::path, "n"), literal(Lit::string, "^a")}),
       "<Apply Function=\"odata.matchesPattern\">\n  <Path>n</Path>\n  <String>^a</String>\n</Apply>\n"},
      {"apply without arguments", node(Kind::apply, "f<g>"), "<Apply Function=\"f&lt;g&gt;\"/>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    write_dynamic_expression_xml(c.expression, out, 0);
    EXPECT_EQ(out, c.lines);
  }
  // Inside an annotation the expression starts two spaces deeper than the annotation.
  EXPECT_EQ(annotation_lines(Value::make_dynamic(node(Kind::path, "x"))),
            "        <Annotation Term=\"T.V\">\n          <Path>x</Path>\n        </Annotation>\n");
}

TEST(XmlEscape, EscapesExactlySevenCharacters) {
  EXPECT_EQ(xml_escape("\t\n\r\"&<>'\x01 é/"), "&#9;&#10;&#13;&quot;&amp;&lt;&gt;'\x01 é/");
  EXPECT_EQ(xml_escape_text("\t\n\r\"&<>'"), "\t\n\r&quot;&amp;&lt;&gt;'");
}

TEST(WriteCsdlXml, GivesTheSameBytesTwiceAndEndsWithOneLineFeed) {
  CsdlDocument document = document_in("NS");
  document.schema.entity_types.push_back({.name = "A", .key = {"id"}, .properties = {{.name = "id"}}});
  const std::string first = write_csdl_xml(document);
  EXPECT_EQ(first, write_csdl_xml(document));
  ASSERT_TRUE(first.ends_with("</edmx:Edmx>\n"));
  EXPECT_FALSE(first.ends_with("\n\n"));
  EXPECT_EQ(first.find('\r'), std::string::npos);
  EXPECT_TRUE(first.substr(first.find('\n') + 1).starts_with("<edmx:Edmx Version=\"4.01\""));
}

}  // namespace
}  // namespace vorel::metadata
