#include <vorel/metadata/service_document.hpp>

#include <gtest/gtest.h>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/metadata/csdl.hpp>

namespace vorel::metadata {
namespace {

catalog::EntitySet set_named(std::string_view name, bool unaddressable = false) {
  auto set = catalog::EntitySet::make(ir::SharedText(name), ir::SharedText(std::string_view("main")));
  set.unaddressable = unaddressable;
  return set;
}

TEST(WriteServiceDocument, ListsSetsThenKeylessSourcesAsFunctionImports) {
  struct Case {
    const char* name;
    std::string root;
    std::vector<catalog::EntitySet> sets;
    std::vector<std::string> keyless;
    std::string_view expected;
  };
  const Case cases[] = {
      {"the example", "https://h.example/svc", {set_named("Orders")}, {"Report"},
       R"({"@odata.context":"https://h.example/svc/$metadata","value":[{"name":"Orders","kind":"EntitySet","url":"Orders"},)"
       R"({"name":"Report","kind":"FunctionImport","url":"Report"}]})"},
      {"nothing listed", "http://h", {}, {}, R"({"@odata.context":"http://h/$metadata","value":[]})"},
      {"hidden set left out", "http://h", {set_named("A"), set_named("Hidden", true), set_named("B")}, {},
       R"({"@odata.context":"http://h/$metadata","value":[{"name":"A","kind":"EntitySet","url":"A"},)"
       R"({"name":"B","kind":"EntitySet","url":"B"}]})"},
      {"keyless source listed once", "http://h", {set_named("Sales"), set_named("Other")}, {"Sales"},
       R"({"@odata.context":"http://h/$metadata","value":[{"name":"Other","kind":"EntitySet","url":"Other"},)"
       R"({"name":"Sales","kind":"FunctionImport","url":"Sales"}]})"},
      {"only keyless", "http://h", {}, {"A", "B"},
       R"({"@odata.context":"http://h/$metadata","value":[{"name":"A","kind":"FunctionImport","url":"A"},)"
       R"({"name":"B","kind":"FunctionImport","url":"B"}]})"},
      {"escaped names and root", "http://h/é\"x", {set_named("a\"b\\c\x01")}, {},
       R"({"@odata.context":"http://h/é\"x/$metadata","value":[{"name":"a\"b\\c\u0001","kind":"EntitySet",)"
       R"("url":"a\"b\\c\u0001"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsdlSchema schema;
    for (const std::string& name : c.keyless) schema.set_functions.push_back({.name = name, .entity_type = "NS.Row"});
    EXPECT_EQ(write_service_document(c.root, c.sets, schema), c.expected);
  }
}

TEST(WriteEntitySetEntries, SkipsExcludedAndUnaddressableSets) {
  const std::vector<catalog::EntitySet> sets = {set_named("A"), set_named("B", true), set_named("C")};
  const std::vector<std::string> excluded = {"C"};
  EXPECT_EQ(write_entity_set_entries(sets, excluded),
            (std::vector<std::string>{R"({"name":"A","kind":"EntitySet","url":"A"})"}));
}

}  // namespace
}  // namespace vorel::metadata
