#include <vorel/metadata/csdl_xml.hpp>

#include <gtest/gtest.h>

#include <vorel/metadata/csdl.hpp>

namespace vorel::metadata {
namespace {

using Value = AnnotationValue;

CsdlDocument shop() {
  CsdlDocument document;
  document.schema.namespace_name = "Shop";
  document.schema.entity_types.push_back(
      {.name = "Order",
       .key = {"id"},
       .properties = {{.name = "id", .type = "Edm.Int64", .nullable = false},
                      {.name = "note", .type = "Edm.String",
                       .annotations = {{.term = "Core.Description", .value = Value::make_string("fine")}}}}});
  document.schema.entity_container = CsdlEntityContainer{
      .name = "Container", .entity_sets = {{.name = "Orders", .entity_type = "Shop.Order"}}};
  return document;
}

TEST(FindUnwritableXmlText, AcceptsWhatXmlCanCarry) {
  CsdlDocument document = shop();
  // TAB, LF and CR are escaped; DEL, C1 controls and characters beyond the BMP are Chars of XML 1.0.
  document.schema.entity_types[0].properties[1].annotations[0].value =
      Value::make_string("a\tb\nc\rd\x7F\xC2\x85 é \xEF\xBF\xBD \xF0\x9F\x98\x80");
  EXPECT_EQ(find_unwritable_xml_text(write_csdl_xml(document)), std::nullopt);
}

TEST(FindUnwritableXmlText, NamesTheElementsAroundTheFirstBadCharacter) {
  struct Case {
    const char* name;
    void (*spoil)(CsdlDocument&);
    std::string_view message;
  };
  const Case cases[] = {
      {"control in a description",
       [](CsdlDocument& d) {
         d.schema.entity_types[0].properties[1].annotations[0].value = Value::make_string("bell\x07");
       },
       "Schema `Shop` > EntityType `Order` > Property `note` > Annotation `Org.OData.Core.V1.Description` holds "
       "U+0007, which an XML document cannot carry"},
      {"NUL in a property name",
       [](CsdlDocument& d) { d.schema.entity_types[0].properties[1].name = std::string("no\0te", 5); },
       "Schema `Shop` > EntityType `Order` > Property `no?te` holds U+0000, which an XML document cannot carry"},
      {"U+FFFF in element text",
       [](CsdlDocument& d) {
         d.schema.entity_types[0].properties[1].annotations[0].value =
             Value::make_collection({Value::make_string("x\xEF\xBF\xBF")});
       },
       "Schema `Shop` > EntityType `Order` > Property `note` > Annotation `Org.OData.Core.V1.Description` > "
       "Collection > String holds U+FFFF, which an XML document cannot carry"},
      {"U+FFFE in an entity set name",
       [](CsdlDocument& d) { d.schema.entity_container->entity_sets[0].name = "Orders\xEF\xBF\xBE"; },
       "Schema `Shop` > EntityContainer `Container` > EntitySet `Orders?` holds U+FFFE, which an XML "
       "document cannot carry"},
      {"broken UTF-8 after a closed sibling",
       [](CsdlDocument& d) { d.schema.entity_container->name = "Con\xC3"; },
       "Schema `Shop` > EntityContainer `Con?` holds bytes that are not UTF-8, which an XML document cannot "
       "carry"},
      {"an encoded surrogate",
       [](CsdlDocument& d) { d.schema.namespace_name = "S\xED\xA0\x80"; },
       "Schema `S???` holds bytes that are not UTF-8, which an XML document cannot carry"},
      {"an overlong form", [](CsdlDocument& d) { d.schema.namespace_name = "S\xC0\xAF"; },
       "Schema `S??` holds bytes that are not UTF-8, which an XML document cannot carry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsdlDocument document = shop();
    c.spoil(document);
    EXPECT_EQ(find_unwritable_xml_text(write_csdl_xml(document)), std::optional<std::string>(c.message));
  }
}

TEST(FindUnwritableXmlText, NamesTheDocumentWhenNoElementIsOpen) {
  EXPECT_EQ(find_unwritable_xml_text("\x01<a/>"),
            std::optional<std::string>("the document holds U+0001, which an XML document cannot carry"));
}

}  // namespace
}  // namespace vorel::metadata
