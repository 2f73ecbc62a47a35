#include <gtest/gtest.h>

#include <vorel/definitions/error.hpp>
#include <vorel/definitions/parse.hpp>

namespace vorel::definitions {
namespace {

struct BadDocument {
  std::string_view xml;
  std::string_view expected;
};

constexpr BadDocument bad_documents[] = {
    {"", "xml parse error: the document does not have a root node"},
    {"  <!-- only a comment -->", "xml parse error: the document does not have a root node"},
    {R"(<DataSource ID="a">)", "xml parse error: the root node was opened but never closed"},
    {R"(<DataSource ID="a"><!-- never closed)", "xml parse error: unexpected end of stream"},
    {R"(<DataSource ID="a"></Other>)", "xml parse error: expected 'DataSource' tag, not 'Other' at 1:22"},
    {"<DataSource ID=\"a\">\n  <x>&nope;</x></DataSource>", "xml parse error: unknown entity reference 'nope' at 2:6"},
    {R"(<DataSource ID="a" ID="b"/>)", "xml parse error: attribute 'ID' at 1:20 is already defined"},
    {R"(<DataSource ID="a"><p:x/></DataSource>)", "xml parse error: an unknown namespace prefix 'p' at 1:20"},
    {R"(<DataSource ID="a">1 < 2</DataSource>)", "xml parse error: unescaped '<' found at 1:23"},
    {R"(<DataSource ID="a">]]></DataSource>)", "xml parse error: ']]>' at 1:22 is not allowed inside a character data"},
    {R"(<DataSource ID="a"/><Second/>)", "xml parse error: unknown token at 1:21"},
    {R"(<DataSource ID="a"><?xml version="1.0"?></DataSource>)", "xml parse error: unexpected XML declaration at 1:20"},
    {R"(<!DOCTYPE d [<!ENTITY a "&b;"><!ENTITY b "&a;">]><DataSource ID="&a;"/>)",
     "xml parse error: a possible entity reference loop is detected at 1:50"},
    {R"(<DataSource ID="a" xmlns:xml="urn:other"/>)", "xml parse error: 'xml' namespace prefix mapped to wrong URI at 1:1"},
    {R"(<!DOCTYPE d [<!ENTITY x SYSTEM "file:///etc/hostname">]><DataSource ID="a">&x;</DataSource>)",
     "xml parse error: external entity references are not read at 1:76"},
};

TEST(ParseDsXmlErrors, NameTheFaultAndItsPosition) {
  for (const auto& [xml, expected] : bad_documents) {
    SCOPED_TRACE(xml);
    auto result = parse_ds_xml(xml);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(to_text(result.error()), expected);
  }
}

TEST(DsxmlErrorText, EachKindHasItsText) {
  EXPECT_EQ(to_text(DsxmlError{DsxmlError::Kind::too_deep, {}, 256}), "xml nesting deeper than 256 elements");
  EXPECT_EQ(to_text(DsxmlError{DsxmlError::Kind::no_id}), "DataSource definition has no ID");
  DsxmlError missing{DsxmlError::Kind::definition};
  missing.definition = {DefinitionError::Kind::missing_id, {}};
  EXPECT_EQ(to_text(missing), "DataSource definition missing `id`");
  DsxmlError yaml{DsxmlError::Kind::definition};
  yaml.definition = {DefinitionError::Kind::yaml, "bad"};
  EXPECT_EQ(to_text(yaml), "yaml parse error: bad");
}

}  // namespace
}  // namespace vorel::definitions
