#include <vorel/metadata/client_definition.hpp>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

struct CopyCase {
  std::string_view name;
  std::string_view definition;  // JSON
  std::string_view expected;    // JSON, members ordered by name
};

constexpr CopyCase copy_cases[] = {
    {"not an object", R"j([1])j", R"j({})j"},
    {"empty object", R"j({})j", R"j({})j"},
    {"server members, constructor and id",
     R"j({"constructor":"X","dbName":"db","id":"orders","serverConstructor":"Y","tableName":"t","title":"Orders"})j",
     R"j({"ID":"orders","title":"Orders"})j"},
    {"id replaces ID", R"j({"ID":"old","id":7})j", R"j({"ID":7})j"},
    {"security removed on a server data source",
     R"j({"cacheData":[],"requires":"x","requiresAuthentication":true,"requiresRole":"a","fields":[{"name":"f","viewRequires":"x","includeFrom":"a.b"}],"operationBindings":[{"operationType":"fetch","requires":"x","customSQL":"s","whereClause":"w","criteria":{}}]})j",
     R"j({"fields":[{"name":"f"}],"operationBindings":[{"operationType":"fetch"}]})j"},
    {"security kept on a client-side data source (clientOnly in capitals)",
     R"j({"clientOnly":"TRUE","requires":"x","fields":[{"name":"f","viewRequires":"x","includeFrom":"a.b","nativeName":"n"}],"operationBindings":[{"requires":"x","customSQL":"s"}]})j",
     R"j({"clientOnly":"TRUE","fields":[{"includeFrom":"a.b","name":"f","viewRequires":"x"}],"operationBindings":[{"requires":"x"}],"requires":"x"})j"},
    {"clientOnly with a space leaves it to mockMode",
     R"j({"clientOnly":" true","mockMode":false,"requires":"x"})j", R"j({"clientOnly":" true","mockMode":false})j"},
    {"clientOnly false and mockMode true is client-side", R"j({"clientOnly":false,"mockMode":true,"requires":"x"})j",
     R"j({"clientOnly":false,"mockMode":true,"requires":"x"})j"},
    {"clientOnly 1 is not true", R"j({"clientOnly":1,"requiresRole":"a"})j", R"j({"clientOnly":1})j"},
    {"ignored field dropped without inheritsFrom", R"j({"fields":[{"name":"a","ignore":true},{"name":"b"},3]})j",
     R"j({"fields":[{"name":"b"},3]})j"},
    {"ignored field hidden with inheritsFrom", R"j({"inheritsFrom":"p","fields":[{"name":"a","ignore":"true","hidden":false}]})j",
     R"j({"fields":[{"hidden":true,"ignore":"true","name":"a"}],"inheritsFrom":"p"})j"},
    {"ignore false as text has no effect", R"j({"fields":[{"name":"a","ignore":"false"}]})j",
     R"j({"fields":[{"ignore":"false","name":"a"}]})j"},
    {"field of another table becomes read-only", R"j({"fields":[{"name":"a","tableName":"t"},{"name":"b","tableName":"t","canEdit":true}]})j",
     R"j({"fields":[{"canEdit":false,"name":"a"},{"canEdit":true,"name":"b"}]})j"},
    {"clock formula in capitals with a space", R"j({"fields":[{"name":"a","formula":{"text":"x + YEAR (d)"}}]})j",
     R"j({"fields":[{"filterOn":"serverOnly","formula":{"text":"x + YEAR (d)"},"name":"a"}]})j"},
    {"filterOn kept", R"j({"fields":[{"name":"a","filterOn":"client","formula":"now()"}]})j",
     R"j({"fields":[{"filterOn":"client","formula":"now()","name":"a"}]})j"},
    {"clock call inside quotes, a longer name and a name without parenthesis",
     R"j({"fields":[{"name":"a","formula":"'now()' + \"it''s day()\" + nowish(1) + hour + day"}]})j",
     R"j({"fields":[{"formula":"'now()' + \"it''s day()\" + nowish(1) + hour + day","name":"a"}]})j"},
    {"unviewable field cut to its name on a server data source",
     R"j({"inheritsFrom":"p","fields":[{"name":"a","canView":false,"ignore":true,"validators":[{"type":"x"}]}]})j",
     R"j({"fields":[{"canView":false,"name":"a"}],"inheritsFrom":"p"})j"},
    {"unviewable field kept on a client-side data source",
     R"j({"mockMode":"true","fields":[{"name":"a","canView":"no","nativeName":"n","title":"A"}]})j",
     R"j({"fields":[{"canView":"no","name":"a","title":"A"}],"mockMode":"true"})j"},
    {"validators lose server members and empty ones",
     R"j({"fields":[{"name":"a","validators":[{"type":"x","serverCondition":"c"},{"serverCondition":"c","serverObject":{}},"s"]},{"name":"b","validators":[{"serverObject":1}]}]})j",
     R"j({"fields":[{"name":"a","validators":[{"type":"x"},"s"]},{"name":"b","validators":[]}]})j"},
};

TEST(ClientDefinition, RemovesServerMembersAndAdjustsFields) {
  for (const auto& [name, definition, expected] : copy_cases) {
    SCOPED_TRACE(name);
    const auto input = platform::parse_json(definition);
    ASSERT_TRUE(input);
    EXPECT_EQ(platform::to_json_text(client_definition(*input)), expected);
  }
}

TEST(ClientDefinition, LeavesItsInputUnchanged) {
  const auto input = platform::parse_json(R"j({"id":"a","fields":[{"name":"f","tableName":"t"}]})j");
  ASSERT_TRUE(input);
  const platform::Json before = *input;
  (void)client_definition(*input);
  EXPECT_EQ(*input, before);
}

}  // namespace
}  // namespace vorel::metadata
