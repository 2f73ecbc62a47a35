#include <gtest/gtest.h>

#include "json_text.hpp"
#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi {
namespace {

// A pointer would turn into the Boolean true; compare what it points to.
std::string compact(const Json* value) = delete;

std::string compact(Json value) {
  platform::sort_members_by_name_recursive(value);
  return platform::to_json_text(value);
}

std::string names_of(const JsonObject& object) {
  std::vector<std::string> names;
  for (const platform::JsonMember& entry : object) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

TEST(EntityKeyPath, WritesKeysInODataSyntaxWithTheirParameters) {
  TypeIndex index;
  index.emplace("S.Code", testing::parse_sorted(R"({"$Kind":"TypeDefinition","$UnderlyingType":"Edm.String"})"));
  index.emplace("S.Blob", testing::parse_sorted(R"({"$Kind":"TypeDefinition","$UnderlyingType":"Edm.Binary"})"));
  struct Case {
    std::string_view type;
    std::string_view prefix;
    std::optional<std::string_view> path;
  };
  const Case cases[] = {
      {R"({"$Key":["ID"],"ID":{"$Type":"Edm.Int32"}})", "", "/People({ID})"},
      {R"({"$Key":["Name"],"Name":{}})", "", "/People('{Name}')"},
      {R"({"$Key":["B"],"B":{"$Type":"Edm.Binary"}})", "", "/People(binary'{B}')"},
      {R"({"$Key":["D"],"D":{"$Type":"Edm.Duration"}})", "", "/People(duration'{D}')"},
      {R"({"$Key":["C"],"C":{"$Type":"S.Code"}})", "", "/People('{C}')"},
      {R"({"$Key":["C"],"C":{"$Type":"S.Blob"}})", "", "/People({C})"},
      {R"({"$Key":["G"],"G":{"$Type":"Edm.Guid"}})", "", "/People({G})"},
      {R"({"$Key":["OrderID","LineNo"],"OrderID":{"$Type":"Edm.Int32"},"LineNo":{"$Type":"Edm.Int32"}})", "Lines_",
       "/People(OrderID={Lines_OrderID},LineNo={Lines_LineNo})"},
      {R"({"$Key":[{"Alias":"x/y"}],"x":{}})", "", std::nullopt},
      {R"({"$Key":[],"x":{}})", "", std::nullopt},
      {R"({"$Key":["missing"]})", "", std::nullopt},
      {R"({"x":{}})", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const auto key = entity_key_path("/People", testing::parse_sorted(c.type), index, c.prefix);
    EXPECT_EQ(key ? std::optional<std::string_view>(key->path) : std::nullopt, c.path);
  }
  const auto nullable = entity_key_path("/P", testing::parse_sorted(R"({"$Key":["ID"],"ID":{"$Type":"Edm.Int32","$Nullable":true}})"),
                                        index, "");
  ASSERT_TRUE(nullable.has_value());
  EXPECT_EQ(compact(nullable->parameters.at(0)),
            R"({"in":"path","name":"ID","required":true,"schema":{"format":"int32","maximum":2147483647,"minimum":-2147483648,"type":"integer"}})");
}

TEST(NavigationRestriction, ListsTheNavigableRestrictedProperties) {
  struct Case {
    std::string_view set;
    std::optional<NameSet> allowed;
  };
  const Case cases[] = {
      {R"({})", std::nullopt},
      {R"({"@Capabilities.NavigationRestrictions":{}})", std::nullopt},
      {R"({"@Capabilities.NavigationRestrictions":{"RestrictedProperties":[]}})", NameSet{}},
      {R"({"@Capabilities.NavigationRestrictions":{"RestrictedProperties":[
          {"NavigationProperty":{"$NavigationPropertyPath":"b"}},
          {"NavigationProperty":{"$NavigationPropertyPath":"a"},"Navigability":"Recursive"},
          {"NavigationProperty":{"$NavigationPropertyPath":"c"},"Navigability":"None"},
          {"Navigability":"Single"},
          {"NavigationProperty":{"$NavigationPropertyPath":"b"}}]}})",
       NameSet{"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(navigation_restriction(testing::parse_sorted(c.set)), c.allowed);
  }
}

std::vector<Json> id_key() {
  return {testing::parse_sorted(R"({"in":"path","name":"ID","required":true,"schema":{"type":"integer"}})")};
}

JsonObject set_paths(std::string_view set, bool collection, std::vector<Json> keys) {
  MemberMap paths;
  MemberMap extra;
  TypeIndex types;
  types.emplace("Sales.Person", testing::parse_sorted(R"({"$Kind":"EntityType","$Key":["ID"],"ID":{"$Type":"Edm.Int32"}})"));
  Json set_object = testing::parse_sorted(set);
  set_member(set_object, "$Type", Json("Sales.Person"));
  PathContext context{.type_index = &types, .extra_schemas = &extra};
  context.container.emplace("People", set_object);
  context.type_to_set.emplace("Sales.Person", "People");
  const std::string path = keys.empty() ? "/People" : "/People({ID})";
  add_set_path(paths, context, path, "People", set_object, "Sales.Person", collection, keys);
  return *object_from(std::move(paths)).if_object();
}

std::string parameter_names(const Json& operation) {
  std::string names;
  const Json* parameters = operation.find("parameters");
  if (parameters == nullptr) return "(none)";
  for (const Json& parameter : *parameters->if_array()) names += (names.empty() ? "" : " ") + *parameter.find("name")->if_string();
  return names;
}

TEST(AddSetPath, DescribesAPlainSetAndEntity) {
  JsonObject collection = set_paths("{}", true, {});
  ASSERT_EQ(names_of(collection), "/People /People/$query");
  const Json& people = *collection.find("/People");
  EXPECT_EQ(names_of(*people.if_object()), "get post");
  EXPECT_EQ(parameter_names(*people.find("get")), "$select $expand $filter $orderby $search $count $top $skip");
  EXPECT_EQ(compact(people.find("get")->find("parameters")->if_array()->at(6)),
            R"({"in":"query","name":"$top","schema":{"minimum":0,"type":"integer"}})");
  EXPECT_EQ(compact(*people.find("get")->find("responses")->find("200")->find("content")->find("application/json")->find("schema")),
            R"({"properties":{"@odata.count":{"type":["integer","string"]},"@odata.nextLink":{"type":"string"},)"
            R"("value":{"items":{"$ref":"#/components/schemas/Sales.Person"},"type":"array"}},"type":"object"})");
  EXPECT_EQ(compact(*people.find("post")->find("requestBody")),
            R"({"content":{"application/json":{"schema":{"$ref":"#/components/schemas/Sales.Person-create"}}},"required":true})");
  EXPECT_EQ(compact(*people.find("post")->find("responses")->find("201")->find("content")->find("application/json")),
            R"({"schema":{"$ref":"#/components/schemas/Sales.Person"}})");
  EXPECT_EQ(people.find("post")->find("responses")->find("201")->find("headers"), nullptr);

  JsonObject entity = set_paths("{}", false, id_key());
  ASSERT_EQ(names_of(entity), "/People({ID}) /People({ID})/$query");
  const Json& person = *entity.find("/People({ID})");
  EXPECT_EQ(names_of(*person.if_object()), "delete get parameters patch");
  EXPECT_EQ(parameter_names(*person.find("get")), "$select $expand");
  EXPECT_EQ(compact(*person.find("get")->find("responses")->find("200")->find("content")->find("application/json")),
            R"({"schema":{"$ref":"#/components/schemas/Sales.Person"}})");
  EXPECT_EQ(compact(*person.find("patch")->find("requestBody")->find("content")),
            R"({"application/json":{"schema":{"$ref":"#/components/schemas/Sales.Person-update"}}})");
  EXPECT_EQ(compact(*person.find("patch")->find("responses")),
            R"({"204":{"description":"Success"},"default":{"$ref":"#/components/responses/error"}})");
  EXPECT_EQ(person.find("delete")->find("requestBody"), nullptr);
  EXPECT_EQ(parameter_names(*person.find("delete")), "(none)");
}

TEST(AddSetPath, FollowsTheCapabilitiesOfTheSet) {
  struct Case {
    const char* name;
    std::string_view set;
    bool collection;
    std::string_view operations;  // members of the path item, or "(dropped)"
    std::string_view get_parameters;
  };
  const Case cases[] = {
      {"compute first", R"({"@Capabilities.ComputeSupported":true,"@Capabilities.TopSupported":false,)"
                        R"("@Capabilities.SkipSupported":"false","@Capabilities.FilterRestrictions":{"Filterable":false}})",
       true, "get post", "$compute $select $expand $orderby $search $count $skip"},
      {"compute in the entity form", R"({"@Capabilities.ComputeSupported":true})", false,
       "delete get parameters patch", "$compute $select $expand"},
      {"compute not a boolean", R"({"@Capabilities.ComputeSupported":"true"})", true, "get post",
       "$select $expand $filter $orderby $search $count $top $skip"},
      {"unreadable", R"({"@Capabilities.ReadRestrictions":{"Readable":false}})", true, "post", ""},
      {"unreadable by key", R"({"@Capabilities.ReadRestrictions":{"ReadByKeyRestrictions":{"Readable":false}}})", false,
       "delete parameters patch", ""},
      {"collection readable though not by key",
       R"({"@Capabilities.ReadRestrictions":{"ReadByKeyRestrictions":{"Readable":false}}})", true, "get post",
       "$select $expand $filter $orderby $search $count $top $skip"},
      {"nothing left by key",
       R"({"@Capabilities.ReadRestrictions":{"Readable":false},"@Capabilities.UpdateRestrictions":{"Updatable":false},)"
       R"("@Capabilities.DeleteRestrictions":{"Deletable":false}})",
       false, "(dropped)", ""},
      {"not insertable", R"({"@Capabilities.InsertRestrictions":{"Insertable":false}})", true, "get", 
       "$select $expand $filter $orderby $search $count $top $skip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonObject paths = set_paths(c.set, c.collection, c.collection ? std::vector<Json>{} : id_key());
    const Json* item = paths.find(c.collection ? "/People" : "/People({ID})");
    if (c.operations == "(dropped)") {
      EXPECT_EQ(item, nullptr);
      continue;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(names_of(*item->if_object()), c.operations);
    if (const Json* get = item->find("get")) {
      EXPECT_EQ(parameter_names(*get), c.get_parameters);
    }
  }
}

TEST(AddSetPath, CopiesRestrictionRecordsAndDescribesETags) {
  JsonObject collection = set_paths(
      R"({"@Core.OptimisticConcurrency":[],"@Core.Description":"People we know",)"
      R"("@Capabilities.FilterRestrictions":{"Filterable":true,"NonFilterableProperties":["x"]},)"
      R"("@Capabilities.SortRestrictions":"odd","@Capabilities.InsertRestrictions":{"Insertable":true}})",
      true, {});
  const Json& get = *collection.find("/People")->find("get");
  EXPECT_EQ(compact(get.find("parameters")->if_array()->at(2)),
            R"({"in":"query","name":"$filter","schema":{"type":"string"},)"
            R"("x-odata-restrictions":{"Filterable":true,"NonFilterableProperties":["x"]}})");
  EXPECT_EQ(compact(*get.find("parameters")->if_array()->at(3).find("x-odata-restrictions")), R"("odd")");
  EXPECT_EQ(*get.find("description")->if_string(), "People we know");
  const Json& post = *collection.find("/People")->find("post");
  EXPECT_EQ(compact(*post.find("x-odata-restrictions")), R"({"Insertable":true})");
  EXPECT_EQ(compact(*post.find("responses")->find("201")->find("headers")),
            R"({"ETag":{"description":"The entity's ETag, for If-Match","schema":{"type":"string"}}})");
  EXPECT_EQ(post.find("parameters"), nullptr);

  JsonObject entity = set_paths(R"({"@Core.OptimisticConcurrency":[]})", false, id_key());
  const Json& item = *entity.find("/People({ID})");
  EXPECT_NE(item.find("get")->find("responses")->find("200")->find("headers"), nullptr);
  for (const char* method : {"patch", "delete"}) {
    SCOPED_TRACE(method);
    const Json& write = *item.find(method);
    EXPECT_EQ(compact(*write.find("parameters")),
              R"([{"description":"The entity's ETag, or * for any version","in":"header","name":"If-Match",)"
              R"("required":true,"schema":{"type":"string"}}])");
    EXPECT_EQ(compact(*write.find("responses")->find("412")),
              R"({"$ref":"#/components/responses/error","description":"The entity has changed since its ETag was read"})");
    EXPECT_EQ(compact(*write.find("responses")->find("428")),
              R"({"$ref":"#/components/responses/error","description":"If-Match is missing"})");
  }
}

TEST(AddOperationPath, FilesFunctionsWithAliasesAndActionsWithBodies) {
  MemberMap filed;
  const auto overload = [](std::string_view text) { return testing::parse_sorted(text); };
  add_operation_path(filed, "/F", {}, "F", overload(R"({"$Kind":"Function","$Parameter":[
      {"$Name":"a","$Type":"Edm.Int32"},{"$Name":"b","$Type":"Edm.Int32","$Collection":true,"@Core.OptionalParameter":{}}],
      "$ReturnType":{"$Type":"Edm.String"}})"));
  add_operation_path(filed, "/G", {}, "G", overload(R"({"$Kind":"Function","$ReturnType":{"$Type":"S.T","$Collection":true}})"));
  add_operation_path(filed, "/A", {}, "A", overload(R"({"$Kind":"Action","$Parameter":[
      {"$Name":"b","$Type":"Edm.String"},{"$Name":"a","$Type":"Edm.Int32","@Core.OptionalParameter":{"DefaultValue":"1"}}]})"));
  add_operation_path(filed, "/A", {}, "A", overload(R"({"$Kind":"Action"})"));
  add_operation_path(filed, "/A", {}, "A", overload(R"({"$Kind":"action","$ReturnType":{"$Type":"S.T"}})"));
  add_operation_path(filed, "/People({ID})/S.approve", id_key(), "approve",
                     overload(R"({"$Kind":"Action","$IsBound":true,"$Parameter":[{"$Name":"_it","$Type":"S.Person"}]})"));
  const JsonObject paths = *object_from(std::move(filed)).if_object();
  EXPECT_EQ(names_of(paths), "/A /F(a=@a,b=@b) /G() /People({ID})/S.approve");

  const Json& function = *paths.find("/F(a=@a,b=@b)")->find("get");
  EXPECT_EQ(*function.find("summary")->if_string(), "Invoke F");
  const JsonArray& aliases = *function.find("parameters")->if_array();
  ASSERT_EQ(aliases.size(), 2U);
  EXPECT_EQ(compact(aliases[0]),
            R"({"description":"OData parameter alias: use an OData URL literal (single-quote strings, double embedded )"
            R"(single quotes).","in":"query","name":"@a","required":true,"schema":{"format":"int32","maximum":2147483647,)"
            R"("minimum":-2147483648,"type":"integer"}})");
  EXPECT_EQ(aliases[1].find("required")->as_bool(), std::optional<bool>(false));
  EXPECT_NE(aliases[1].find("content"), nullptr);
  EXPECT_EQ(aliases[1].find("schema"), nullptr);
  EXPECT_EQ(compact(*function.find("responses")->find("200")->find("content")->find("application/json")->find("schema")),
            R"({"properties":{"value":{"type":"string"}},"required":["value"],"type":"object"})");
  EXPECT_EQ(paths.find("/G()")->find("get")->find("parameters"), nullptr);

  const Json& action = *paths.find("/A")->find("post");
  EXPECT_EQ(compact(*action.find("requestBody")->find("content")->find("application/json")->find("schema")),
            R"({"additionalProperties":false,"patternProperties":{"@":{}},"properties":{"a":{"default":1,)"
            R"("format":"int32","maximum":2147483647,"minimum":-2147483648,"type":"integer"},"b":{"type":"string"}},)"
            R"("required":["b"],"type":"object"})");
  EXPECT_EQ(compact(*action.find("responses")),
            R"({"204":{"description":"Success"},"default":{"$ref":"#/components/responses/error"}})");
  const JsonArray& overloads = *action.find("x-odata-overloads")->if_array();
  ASSERT_EQ(overloads.size(), 2U);
  EXPECT_EQ(overloads[0].find("requestBody"), nullptr);
  EXPECT_EQ(compact(*overloads[1].find("responses")->find("200")->find("content")->find("application/json")->find("schema")),
            R"({"$ref":"#/components/schemas/S.T"})");

  const Json& bound = *paths.find("/People({ID})/S.approve")->find("post");
  EXPECT_EQ(bound.find("requestBody"), nullptr);
  EXPECT_EQ(parameter_names(bound), "ID");
}

TEST(AddBatchPath, IsLeftOutOnlyWhenAContainerSaysFalse) {
  struct Case {
    std::vector<std::string_view> containers;
    bool present;
  };
  const Case cases[] = {
      {{}, true},
      {{R"({"@Capabilities.BatchSupported":false})"}, false},
      {{R"({"@Capabilities.BatchSupported":true,"@Capabilities.BatchSupport":{"Supported":false}})"}, false},
      {{R"({"@Capabilities.BatchSupport":{"Supported":true}})"}, true},
      {{R"({"@Capabilities.BatchSupport":{}})", R"({"@Capabilities.BatchSupport":"no"})"}, true},
      {{R"({"@Capabilities.BatchSupported":"false"})"}, true},
      {{R"({})", R"({"@Capabilities.BatchSupported":false})"}, false},
  };
  for (const Case& c : cases) {
    std::vector<Container> containers;
    for (const std::string_view text : c.containers) containers.push_back({"S", testing::parse_sorted(text)});
    MemberMap paths;
    add_batch_path(paths, containers);
    EXPECT_EQ(paths.contains("/$batch"), c.present) << (c.containers.empty() ? "none" : c.containers.back());
  }
  MemberMap paths;
  add_batch_path(paths, {});
  const std::string text = compact(paths.at("/$batch"));
  EXPECT_TRUE(text.starts_with(R"({"post":{"requestBody":{"content":{"application/json":{"schema":{"properties":{"requests":)"
                               R"({"items":{"properties":{"atomicityGroup":{"type":"string"},"body":{},"dependsOn":)"));
  EXPECT_NE(text.find(R"("required":["id","method","url"])"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("summary":"Execute a batch"}})"));
}

}  // namespace
}  // namespace vorel::metadata::openapi
