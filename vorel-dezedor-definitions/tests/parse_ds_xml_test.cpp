#include <vorel/definitions/parse.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>

namespace vorel::definitions {
namespace {

// Parses `xml` and returns its definition object as compact JSON, or the error text.
std::string object_of(std::string_view xml) {
  auto result = parse_ds_xml(xml);
  if (!result) return "error: " + to_text(result.error());
  return platform::to_json_text(result->object);
}

TEST(ParseDsXml, WorkedOrderExample) {
  const std::string xml =
      R"(<DataSource ID="orders" tableName="ORDERS" dataSourceVersion="2"><fields><field name="id" type="sequence" primaryKey="true"/>)"
      R"(<field name="customer" type="integer" foreignKey="customers.id" length="10"/><field name="status"><valueMap><value>open</value>)"
      R"(<value>closed</value></valueMap><validators><validator type="lengthRange" max="20"/></validators></field></fields>)"
      R"(<operationBindings><operationBinding operationType="fetch" skipRowCount="true"><whereClause>status = 'open'</whereClause>)"
      R"(</operationBinding></operationBindings></DataSource>)";
  EXPECT_EQ(object_of(xml),
            R"({"dataSourceVersion":2,"fields":[{"name":"id","primaryKey":true,"type":"sequence"},)"
            R"({"foreignKey":"customers.id","length":10,"name":"customer","type":"integer"},)"
            R"({"name":"status","validators":[{"max":20,"type":"lengthRange"}],"valueMap":["open","closed"]}],)"
            R"("id":"orders","operationBindings":[{"operationType":"fetch","skipRowCount":true,"whereClause":"status = 'open'"}],)"
            R"("tableName":"ORDERS"})");
  auto definition = parse_ds_xml(xml);
  ASSERT_TRUE(definition.has_value());
  EXPECT_EQ(definition->id, "orders");
  EXPECT_EQ(definition->constructor, "DataSource");
  ASSERT_EQ(definition->fields.size(), 3U);
  EXPECT_EQ(definition->fields[1].name, "customer");
  EXPECT_EQ(definition->fields[1].type, "integer");
}

struct WalkCase {
  std::string_view xml;
  std::string_view expected;
};

// One row per rule of the walk; each expected text is the whole definition object.
constexpr WalkCase walk_cases[] = {
    {R"(<DataSource ID="orders"/>)", R"({"fields":[],"id":"orders"})"},
    {R"(<Whatever ID="a" tableName="t"/>)", R"({"fields":[],"id":"a","tableName":"t"})"},
    {R"(<DataSource id="a" ID="b"/>)", R"({"fields":[],"id":"b"})"},
    {R"(<DataSource ID="" Constructor="X"/>)", R"({"constructor":"X","fields":[],"id":""})"},
    {R"(<DataSource><id>y</id></DataSource>)", R"({"fields":[],"id":"y"})"},
    // bare fields and bindings
    {R"(<DataSource ID="a"><field name="x"/><field name="y"/></DataSource>)",
     R"({"fields":[{"name":"x"},{"name":"y"}],"id":"a"})"},
    {R"(<DataSource ID="a"><fields><field name="x"/></fields><field name="y"/></DataSource>)",
     R"({"fields":[{"name":"x"},{"name":"y"}],"id":"a"})"},
    {R"(<DataSource ID="a"><binding operationType="fetch"/><operationBinding operationType="add"/><binding operationType="update"/></DataSource>)",
     R"({"fields":[],"id":"a","operationBindings":[{"operationType":"fetch"},{"operationType":"update"},{"operationType":"add"}]})"},
    {R"(<DataSource ID="a" fields="x"><field name="y"/></DataSource>)", R"({"fields":"x","id":"a"})"},
    {R"(<DataSource ID="a" fields="x"><fields><field name="y"/></fields></DataSource>)",
     R"({"fields":[{"name":"y"}],"id":"a"})"},
    // validators, text elements, #text
    {R"(<DataSource ID="a"><field name="f"><validators/></field></DataSource>)",
     R"({"fields":[{"name":"f","validators":[]}],"id":"a"})"},
    {R"(<DataSource ID="a"><field name="f"><validator type="x"/></field></DataSource>)",
     R"({"fields":[{"name":"f","validator":{"type":"x"}}],"id":"a"})"},
    {R"(<DataSource ID="a"><field name="f"><editorType>A</editorType><editorType>B</editorType></field></DataSource>)",
     R"({"fields":[{"editorType":["A","B"],"name":"f"}],"id":"a"})"},
    {R"(<DataSource ID="a"><field name="f">note<validators/></field><field name="g">  </field></DataSource>)",
     R"({"fields":[{"#text":"note","name":"f","validators":[]},{"name":"g"}],"id":"a"})"},
    {R"(<DataSource ID="a">root text<title>Orders</title><requiresAuthentication>TRUE</requiresAuthentication></DataSource>)",
     R"({"fields":[],"id":"a","requiresAuthentication":true,"title":"Orders"})"},
    {R"(<DataSource ID="a"><field name="f"><length>010</length><hint/></field></DataSource>)",
     R"({"fields":[{"hint":"","length":10,"name":"f"}],"id":"a"})"},
    // list wrappers
    {R"(<DataSource ID="a"><cacheData/><cacheData>  </cacheData><values/></DataSource>)",
     R"({"fields":[],"id":"a","values":""})"},
    {R"(<DataSource ID="a"><field name="f"><validators><validator type="v"><dependentFields><field>a</field><field>b</field></dependentFields></validator></validators></field></DataSource>)",
     R"({"fields":[{"name":"f","validators":[{"dependentFields":["a","b"],"type":"v"}]}],"id":"a"})"},
    {R"(<DataSource ID="a"><operationBindings><operationBinding><dependentFields><field>a</field></dependentFields><values><v>1</v></values><groupBy x="1"><g>k</g></groupBy></operationBinding></operationBindings></DataSource>)",
     R"({"fields":[],"id":"a","operationBindings":[{"dependentFields":{"field":"a"},"groupBy":["k"],"values":{"v":"1"}}]})"},
    {R"(<DataSource ID="a"><types><t><types><u>1</u></types></t></types></DataSource>)",
     R"({"fields":[],"id":"a","types":[{"types":{"u":"1"}}]})"},
    {R"(<DataSource ID="a"><groups>text only</groups><extra k="v"/></DataSource>)",
     R"({"extra":{"k":"v"},"fields":[],"groups":"text only","id":"a"})"},
    // namespaces
    {R"(<DataSource xmlns:x="urn:x" ID="a" x:note="n" xml:lang="en"><x:fields><field name="f"/></x:fields></DataSource>)",
     R"({"fields":[{"name":"f"}],"id":"a","x:note":"n","xml:lang":"en"})"},
    // serverObject
    {R"(<DataSource ID="a"><serverObject crudOnly="true" lookupStyle="new"/><serverObject crudOnly="false"/></DataSource>)",
     R"({"fields":[],"id":"a","serverObject":{"crudOnly":true,"lookupStyle":"new"}})"},
    // value maps
    {R"(<DataSource ID="a"><field name="f"><valueMap><value ID="1">One</value><value>Two</value></valueMap><valueMap><value>X</value></valueMap></field></DataSource>)",
     R"({"fields":[{"name":"f","valueMap":{"1":"One","Two":"Two"}}],"id":"a"})"},
    {R"(<DataSource ID="a"><field name="f"><valueMap ordered="true"><value ID="1">One</value><value>Two</value></valueMap></field></DataSource>)",
     R"({"fields":[{"name":"f","valueMap":[{"label":"One","value":"1"},{"label":"Two","value":"Two"}]}],"id":"a"})"},
    {R"(<DataSource ID="a"><field name="f"><valueMap ordered="TRUE"><value>A</value></valueMap></field></DataSource>)",
     R"({"fields":[{"name":"f","valueMap":["A"]}],"id":"a"})"},
    {R"(<DataSource ID="a"><field name="f"><valueMap><v ID="k"><JS> 42 </JS><JS>x</JS><JS> -007 </JS><JS>null</JS><true/><other/></v></valueMap></field></DataSource>)",
     R"({"fields":[{"name":"f","valueMap":{"k":[42,"x",-7,null,true,"other"]}}],"id":"a"})"},
    {R"(<DataSource ID="a"><field name="f"><valueMap><v ID="a">x</v><v ID="a">y</v></valueMap></field></DataSource>)",
     R"({"fields":[{"name":"f","valueMap":{"a":"y"}}],"id":"a"})"},
    {R"(<DataSource ID="a"><field name="f"><valueMap/></field></DataSource>)",
     R"({"fields":[{"name":"f","valueMap":[]}],"id":"a"})"},
    // process
    {R"(<DataSource ID="a"><process><Process id="p1"><elements><ScriptTask id="s1"/><Decision id="d"><next>s1</next></Decision></elements></Process></process></DataSource>)",
     R"({"fields":[],"id":"a","process":{"_constructor":"Process","elements":[{"_constructor":"ScriptTask","id":"s1"},{"_constructor":"Decision","id":"d","next":"s1"}],"id":"p1"}})"},
    {R"(<DataSource ID="a"><process><elements><Task _constructor="x" n="5"/></elements></process></DataSource>)",
     R"({"fields":[],"id":"a","process":{"Task":{"_constructor":"x","n":"5"},"_constructor":"elements"}})"},
    {R"(<DataSource ID="a"><process><A/><B/></process></DataSource>)",
     R"({"fields":[],"id":"a","process":{"A":"","B":""}})"},
    // entities
    {R"(<!DOCTYPE d [<!ENTITY t "orders">]><DataSource ID="a" tableName="&t;"><title>&t; &amp; more</title></DataSource>)",
     R"({"fields":[],"id":"a","tableName":"orders","title":"orders & more"})"},
    {"\xEF\xBB\xBF<DataSource ID=\"a\"><![CDATA[<x>]]></DataSource>", R"({"fields":[],"id":"a"})"},
};

TEST(ParseDsXml, WalksElementsIntoDefinitionObjects) {
  for (const auto& [xml, expected] : walk_cases) {
    SCOPED_TRACE(xml);
    EXPECT_EQ(object_of(xml), expected);
  }
}

TEST(ParseDsXml, DefinitionWithoutIdIsRefused) {
  EXPECT_EQ(object_of(R"(<DataSource tableName="t"/>)"), "error: DataSource definition has no ID");
  EXPECT_EQ(object_of(R"(<DataSource><ID>y</ID></DataSource>)"), "error: DataSource definition has no ID");
  EXPECT_EQ(object_of(R"(<DataSource id="5"><id><x/></id></DataSource>)"), "error: DataSource definition has no ID");
}

std::string nested(int depth, std::string_view inner = "") {
  std::string xml = R"(<DataSource ID="a">)";
  for (int i = 1; i < depth; ++i) xml += "<a>";
  xml += inner;
  for (int i = 1; i < depth; ++i) xml += "</a>";
  return xml + "</DataSource>";
}

TEST(ParseDsXml, NestingIsLimitedBeforeAndDuringParsing) {
  EXPECT_EQ(object_of(nested(256)).substr(0, 6), "{\"a\":{");
  EXPECT_EQ(object_of(nested(257)), "error: xml nesting deeper than 256 elements");
  // Malformed documents still fail on depth first.
  std::string unclosed;
  for (int i = 0; i < 257; ++i) unclosed += "<a x='1'>";
  EXPECT_EQ(object_of(unclosed + "</b></c>&"), "error: xml nesting deeper than 256 elements");
  // Markup inside comments, CDATA, instructions, a DOCTYPE subset and quoted values does not count.
  EXPECT_EQ(object_of(nested(250, "<!-- " + std::string(300 * 3, 'x') + "<a><a><a> --><![CDATA[<a><a><a><a><a><a><a>]]>"
                                  "<?pi <a><a><a><a><a><a><a> ?><b x='>' y=\"a>b\"/>"))
                .substr(0, 6),
            "{\"a\":{");
  // Elements that entity replacement text nests are counted by the parser.
  std::string entity = R"(<!DOCTYPE d [<!ENTITY e ")";
  for (int i = 0; i < 300; ++i) entity += "<a>";
  for (int i = 0; i < 300; ++i) entity += "</a>";
  entity += R"(">]><DataSource ID="a">&e;</DataSource>)";
  EXPECT_EQ(object_of(entity), "error: xml nesting deeper than 256 elements");
}

TEST(ParseDsXml, NodeLimitRefusesHugeDocuments) {
  std::string xml = R"(<DataSource ID="a">)";
  for (int i = 0; i < 500'000; ++i) xml += "<b/>";
  EXPECT_EQ(object_of(xml + "</DataSource>"), "error: xml parse error: nodes limit reached");
  std::string small = R"(<DataSource ID="a">)";
  for (int i = 0; i < 499'990; ++i) small += "<b/>";
  EXPECT_EQ(object_of(small + "</DataSource>").substr(0, 7), "{\"b\":[\"");
}

TEST(ParseDsXml, WideElementsAreReadInTimeThatGrowsWithTheirSize) {
  // Many attributes, many value map entries and many differently named children: each name is
  // found in a sorted map, not searched for in the object being built.
  constexpr int attributes = 100'000;
  constexpr int entries = 150'000;
  constexpr int children = 50'000;
  std::string xml = R"(<DataSource ID="a")";
  for (int i = 0; i < attributes; ++i) xml += " a" + std::to_string(i) + "=\"v\"";
  xml += R"(><fields><field name="f" type="enum"><valueMap>)";
  for (int i = 0; i < entries; ++i) xml += "<value ID=\"" + std::to_string(i) + "\">v</value>";
  xml += R"(<value ID="7">later</value></valueMap></field></fields>)";
  for (int i = 0; i < children; ++i) xml += "<c" + std::to_string(i) + ">t</c" + std::to_string(i) + ">";
  xml += "</DataSource>";

  const auto started = std::chrono::steady_clock::now();
  auto result = parse_ds_xml(xml);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(result.has_value()) << to_text(result.error());
  EXPECT_LT(elapsed, std::chrono::seconds(20));

  const platform::Json& object = result->object;
  EXPECT_EQ(object.if_object()->size(), std::size_t{attributes + children + 2});  // and `id`, `fields`
  ASSERT_NE(object.find("a99999"), nullptr);
  ASSERT_NE(object.find("c49999"), nullptr);
  const platform::Json& value_map = *(*object.find("fields")->if_array())[0].find("valueMap");
  EXPECT_EQ(value_map.if_object()->size(), std::size_t{entries});
  EXPECT_EQ(platform::to_json_text(*value_map.find("7")), "\"later\"");
  EXPECT_EQ(value_map.if_object()->begin()->name, "0");
  EXPECT_EQ(std::next(value_map.if_object()->begin())->name, "1");
  EXPECT_EQ(std::next(value_map.if_object()->begin(), 2)->name, "10");
}

TEST(ParseDsXml, BillionLaughsIsRefused) {
  std::string xml = "<!DOCTYPE d [<!ENTITY l0 \"lollollollollollollollollollol\">";
  for (int i = 1; i <= 9; ++i) {
    xml += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) xml += "&l" + std::to_string(i - 1) + ";";
    xml += "\">";
  }
  xml += "]><DataSource ID=\"a\"><t>&l9;</t></DataSource>";
  const std::string result = object_of(xml);
  EXPECT_TRUE(result.starts_with("error: xml parse error: entity references expand to more than 1048576 bytes of text at 1:"))
      << result;
  // The same in an attribute value.
  const std::size_t t = xml.find("<t>&l9;</t>");
  std::string in_attribute = xml.substr(0, t) + "</DataSource>";
  in_attribute.replace(in_attribute.find("ID=\"a\""), 6, "ID=\"a\" x=\"&l9;\"");
  EXPECT_TRUE(object_of(in_attribute).starts_with("error: xml parse error: entity references expand to more than"));
}

TEST(ParseDsXml, AttributeDefaultsCountAgainstTheTextBudget) {
  // A short DTD that gives every field thousands of empty attributes with long names.
  std::string dtd = "<!DOCTYPE DataSource [<!ATTLIST field";
  for (int i = 0; i < 2000; ++i) dtd += " d" + std::to_string(i) + std::string(100, 'x') + " CDATA \"\"";
  dtd += ">]>";
  std::string fields;
  for (int i = 0; i < 100; ++i) fields += "<field name=\"f\"/>";
  const std::string result = object_of(dtd + "<DataSource ID=\"a\"><fields>" + fields + "</fields></DataSource>");
  EXPECT_TRUE(result.starts_with("error: xml parse error: attribute defaults expand to more than 1048576 bytes of text at 1:"))
      << result.substr(0, 200);
  // A few defaults stay well within it.
  EXPECT_EQ(object_of(R"(<!DOCTYPE DataSource [<!ATTLIST field type CDATA "text">]><DataSource ID="a"><fields>)"
                      R"(<field name="f"/></fields></DataSource>)"),
            R"({"fields":[{"name":"f","type":"text"}],"id":"a"})");
}

}  // namespace
}  // namespace vorel::definitions
