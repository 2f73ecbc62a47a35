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

TypeIndex index_of(std::string_view types) {
  TypeIndex index;
  const Json parsed = testing::parse_sorted(types);
  for (const platform::JsonMember& entry : *parsed.if_object()) index.emplace(entry.name, entry.value);
  return index;
}

std::vector<Container> containers_of(std::string_view container) {
  return {{"S", testing::parse_sorted(container)}};
}

std::vector<Overload> overloads_of(std::string_view overloads) {
  std::vector<Overload> list;
  const Json parsed = testing::parse_sorted(overloads);
  for (const Json& overload : *parsed.if_array()) list.push_back({"S", "op", overload});
  return list;
}

constexpr std::string_view shop_types = R"({
  "S.Order": {"$Kind": "EntityType", "$Key": ["id"], "id": {"$Type": "Edm.Int64"},
              "address": {"$Type": "S.Address"}, "lines": {"$Kind": "NavigationProperty", "$Type": "S.Line",
              "$Collection": true, "@VorelData.Owned": true}},
  "S.Line": {"$Kind": "EntityType", "$Key": ["orderId", "no"], "orderId": {"$Type": "Edm.Int64"},
             "no": {"$Type": "Edm.Int32"}},
  "S.Address": {"$Kind": "ComplexType", "street": {}},
  "S.Secret": {"$Kind": "EntityType", "$Key": ["id"], "id": {}, "detail": {"$Type": "S.SecretDetail"}},
  "S.SecretDetail": {"$Kind": "ComplexType", "x": {}},
  "S.Payload": {"$Kind": "ComplexType", "n": {"$Type": "Edm.Int32"}},
  "S.Unused": {"$Kind": "ComplexType"}
})";

TEST(SelectTypes, PublishesWhatReadableSetsAndPublishedOperationsReach) {
  const auto containers = containers_of(R"({"$Kind": "EntityContainer",
    "Orders": {"$Collection": true, "$Type": "S.Order",
               "@Capabilities.InsertRestrictions": {"NonInsertableProperties": [{"$PropertyPath": "id"}, "plain"]}},
    "MoreOrders": {"$Collection": true, "$Type": "S.Order",
                   "@Capabilities.InsertRestrictions": {"NonInsertableProperties": [{"$PropertyPath": "address"}]}},
    "Secrets": {"$Collection": true, "$Type": "S.Secret", "@Capabilities.ReadRestrictions": {"Readable": false}},
    "Strings": {"$Collection": true, "$Type": "S.Line", "@Capabilities.ReadRestrictions": {"Readable": "false"}},
    "Import": {"$Function": "S.f"}})");
  const auto overloads = overloads_of(R"([
    {"$Kind": "Action", "$Parameter": [{"$Name": "p", "$Type": "S.Payload"}]},
    {"$Kind": "Function", "$IsBound": true, "$Parameter": [{"$Name": "_it", "$Type": "S.Secret"}],
     "$ReturnType": {"$Type": "S.Unused"}}])");
  auto [selection, readable] = select_types(index_of(shop_types), containers, overloads);
  std::vector<std::string> published;
  for (const auto& [name, type] : selection.type_index) published.push_back(name);
  EXPECT_EQ(published, (std::vector<std::string>{"S.Address", "S.Line", "S.Order", "S.Payload"}));
  EXPECT_EQ(selection.hidden_types, (NameSet{"S.Secret"}));
  EXPECT_TRUE(selection.payload_types.contains("S.Payload"));
  EXPECT_FALSE(selection.payload_types.contains("S.Address"));
  std::vector<std::string> members;
  for (const auto& [name, set] : readable) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"MoreOrders", "Orders", "Strings"}));
  // The first member of a type in key order decides: MoreOrders, not Orders.
  EXPECT_EQ(selection.non_insertable.at("S.Order"), (NameSet{"address"}));
  EXPECT_FALSE(operation_is_published(overloads[1].object, selection.hidden_types));
  EXPECT_TRUE(operation_is_published(overloads[0].object, selection.hidden_types));
}

TEST(OwnedNavigationTarget, NeedsAnOwnedNavigationToAVisiblePublishedType) {
  const TypeIndex index = index_of(R"({"S.A": {"$Kind": "EntityType"}, "S.H": {"$Kind": "EntityType"}})");
  const NameSet hidden{"S.H"};
  struct Case {
    std::string_view property;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {R"({"$Kind": "NavigationProperty", "$Type": "S.A", "@VorelData.Owned": true})", "S.A"},
      {R"({"$Kind": "NavigationProperty", "$Type": "S.A", "@VorelData.Owned": "true"})", std::nullopt},
      {R"({"$Kind": "NavigationProperty", "$Type": "S.A"})", std::nullopt},
      {R"({"$Kind": "NavigationProperty", "$Type": "S.H", "@VorelData.Owned": true})", std::nullopt},
      {R"({"$Kind": "NavigationProperty", "$Type": "S.X", "@VorelData.Owned": true})", std::nullopt},
      {R"({"$Type": "S.A", "@VorelData.Owned": true})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    EXPECT_EQ(owned_navigation_target(index, hidden, testing::parse_sorted(c.property)), c.target);
  }
}

// An order with a computed key, an immutable code, a defaulted status, a required foreign key
// bound through `customer`, and owned lines whose partner refers back through `orderId`.
constexpr std::string_view order_types = R"({
  "S.Order": {"$Kind": "EntityType", "$Key": ["id"],
    "id": {"$Type": "Edm.Int64", "@Core.Computed": true},
    "code": {"@Core.Immutable": true},
    "status": {"$DefaultValue": "new"},
    "note": {"$Nullable": true},
    "tags": {"$Collection": true},
    "customerId": {"$Type": "Edm.Int64"},
    "customer": {"$Kind": "NavigationProperty", "$Type": "S.Customer", "$ReferentialConstraint": {"customerId": "id"}},
    "lines": {"$Kind": "NavigationProperty", "$Type": "S.Line", "$Collection": true, "$Partner": "order",
              "@VorelData.Owned": true}},
  "S.Customer": {"$Kind": "EntityType", "$Key": ["id"], "id": {"$Type": "Edm.Int64"},
    "orders": {"$Kind": "NavigationProperty", "$Type": "S.Order", "$Collection": true}},
  "S.Line": {"$Kind": "EntityType", "$Key": ["orderId", "no"], "orderId": {"$Type": "Edm.Int64"},
    "no": {"$Type": "Edm.Int32"},
    "order": {"$Kind": "NavigationProperty", "$Type": "S.Order", "$ReferentialConstraint": {"orderId": "id"}}}
})";

TypeSelection order_selection() {
  TypeSelection selection;
  selection.type_index = index_of(order_types);
  selection.non_updatable["S.Order"] = {"status"};
  return selection;
}

std::string properties_of(const Json& schema) {
  std::string names;
  for (const platform::JsonMember& entry : *schema.find("properties")->if_object()) {
    if (!names.empty()) names += ",";
    names += entry.name;
  }
  return names;
}

TEST(StructuredTypeSchema, ChoosesPropertiesAndRequiredNamesByVariant) {
  const TypeSelection selection = order_selection();
  const Json& order = selection.type_index.at("S.Order");
  struct Case {
    SchemaVariant variant;
    std::string_view properties;
    std::string_view required;  // compact array, or empty when absent
    bool closed;
  };
  const Case cases[] = {
      {SchemaVariant::read, "code,customer,customerId,id,lines,note,status,tags", "", false},
      {SchemaVariant::whole_value, "code,customer,customerId,id,lines,note,status,tags",
       R"(["code","customer","customerId","id","lines","tags"])", true},
      {SchemaVariant::create,
       "code,customer@bind,customer@delta,customer@odata.bind,customer@odata.delta,customerId,lines,"
       "lines@bind,lines@delta,lines@odata.bind,lines@odata.delta,note,status,tags",
       R"(["code"])", true},
      {SchemaVariant::update,
       "customer@bind,customer@delta,customer@odata.bind,customer@odata.delta,customerId,lines,lines@bind,"
       "lines@delta,lines@odata.bind,lines@odata.delta,note,tags",
       "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.variant));
    Json schema = structured_type_schema(selection, "S.Order", order, c.variant, std::nullopt);
    platform::sort_members_by_name_recursive(schema);
    EXPECT_EQ(properties_of(schema), c.properties);
    const Json* required = schema.find("required");
    EXPECT_EQ(required == nullptr ? std::string() : platform::to_json_text(*required), c.required);
    EXPECT_EQ(schema.find("additionalProperties") != nullptr, c.closed);
  }
}

TEST(StructuredTypeSchema, WritesBindDeltaAndOwnedMembers) {
  const TypeSelection selection = order_selection();
  Json create = structured_type_schema(selection, "S.Order", selection.type_index.at("S.Order"), SchemaVariant::create,
                                       std::nullopt);
  platform::sort_members_by_name_recursive(create);
  const Json& properties = *create.find("properties");
  EXPECT_EQ(compact(*properties.find("customer@odata.bind")), R"({"type":"string"})");
  EXPECT_EQ(compact(*properties.find("customer@delta")), "false");
  EXPECT_EQ(compact(*properties.find("lines@bind")), "false");
  EXPECT_EQ(compact(*properties.find("lines@odata.delta")),
            R"({"items":{"$ref":"#/components/schemas/S.Order.lines-entry"},"type":"array"})");
  EXPECT_EQ(compact(*properties.find("lines")), R"({"items":{"$ref":"#/components/schemas/S.Order.lines-create"},"type":"array"})");
  EXPECT_EQ(compact(*properties.find("status")), R"({"default":"new","type":"string"})");
  EXPECT_EQ(compact(*create.find("allOf")),
            R"([{"anyOf":[{"required":["customerId"]},{"properties":{"customer@odata.bind":{"type":"string"}},)"
            R"("required":["customer@odata.bind"]},{"properties":{"customer@bind":{"type":"string"}},"required":["customer@bind"]}]}])");
  EXPECT_EQ(compact(*create.find("patternProperties")), R"({"^(?![^@]+@(odata\\.)?(bind|delta)$).*@":{}})");

  Json update = structured_type_schema(selection, "S.Order", selection.type_index.at("S.Order"), SchemaVariant::update,
                                       std::nullopt);
  EXPECT_EQ(compact(*update.find("properties")->find("lines")),
            R"({"items":{"anyOf":[{"$ref":"#/components/schemas/S.Order.lines-create"},)"
            R"({"$ref":"#/components/schemas/S.Order.lines-update"}]},"type":"array"})");
  EXPECT_EQ(compact(*update.find("properties")->find("note")), R"({"anyOf":[{"type":"string"},{"type":"null"}]})");

  // The customer's collection of orders is not owned: it can be linked, not bound.
  Json customer = structured_type_schema(selection, "S.Customer", selection.type_index.at("S.Customer"),
                                         SchemaVariant::create, std::nullopt);
  const Json& links = *customer.find("properties")->find("orders@delta");
  EXPECT_EQ(compact(*links.find("items")->find("anyOf")), R"([{"required":["@id"]},{"required":["@odata.id"]}])");
  EXPECT_EQ(customer.find("properties")->find("orders"), nullptr);
}

TEST(StructuredTypeSchema, OwnedChildSchemasLeaveTheOwnerLinkToTheOwner) {
  const TypeSelection selection = order_selection();
  const NameSet links{"orderId"};
  const Json& line = selection.type_index.at("S.Line");
  Json create = structured_type_schema(selection, "S.Line", line, SchemaVariant::create, links);
  EXPECT_EQ(compact(*create.find("required")), R"(["no"])");
  EXPECT_EQ(compact(*create.find("properties")->find("order@odata.bind")), "false");
  EXPECT_EQ(create.find("allOf"), nullptr);
  // The keyed update requires both keys, but a required foreign key may come through its binding.
  Json keyed = structured_type_schema(selection, "S.Line", line, SchemaVariant::keyed_update, links);
  EXPECT_EQ(compact(*keyed.find("required")), R"(["no"])");
  ASSERT_NE(keyed.find("allOf"), nullptr);
  EXPECT_EQ(compact(keyed.find("allOf")->if_array()->at(0).find("anyOf")->if_array()->at(0)), R"({"required":["orderId"]})");
}

TEST(PublishTypeSchemas, NamesThreeSchemasPerTypeAndFourPerOwnedChild) {
  TypeSelection selection = order_selection();
  MemberMap schemas;
  publish_type_schemas(selection, schemas);
  std::vector<std::string> names;
  for (const auto& [name, schema] : schemas) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"S.Customer", "S.Customer-create", "S.Customer-update", "S.Line",
                                             "S.Line-create", "S.Line-update", "S.Order", "S.Order-create",
                                             "S.Order-update", "S.Order.lines-create", "S.Order.lines-delta",
                                             "S.Order.lines-entry", "S.Order.lines-update"}));
  EXPECT_EQ(compact(*schemas.at("S.Order.lines-entry").find("allOf")->if_array()->at(2).find("then")),
            R"({"anyOf":[{"required":["@id"]},{"required":["@odata.id"]},{"required":["orderId","no"]}]})");
}

TEST(TypeDefinitionSchema, DescribesEncodedKeysWithTheirPattern) {
  struct Case {
    std::string_view definition;
    std::string_view schema;
  };
  const Case cases[] = {
      {R"({"$UnderlyingType":"Edm.String","@VorelData.StoredType":"Int64","@VorelData.Encoding":"decimal"})",
       R"({"description":"Encoded string storing Int64 using decimal.","format":"OrderId","pattern":"^(0|-?[1-9][0-9]*)$",)"
       R"("type":"string","x-VorelData-Encoding":"decimal","x-VorelData-StoredType":"Int64"})"},
      {R"({"$UnderlyingType":"Edm.String","@VorelData.StoredType":"UInt128","@VorelData.Encoding":"decimal"})",
       R"({"description":"Encoded string storing UInt128 using decimal.","format":"OrderId","pattern":"^(0|[1-9][0-9]*)$",)"
       R"("type":"string","x-VorelData-Encoding":"decimal","x-VorelData-StoredType":"UInt128"})"},
      {R"({"$UnderlyingType":"Edm.String","$MaxLength":12,"@VorelData.StoredType":"Int64","@VorelData.Encoding":"padded:12"})",
       R"({"description":"Encoded string storing Int64 using padded:12.","format":"OrderId","maxLength":12,)"
       R"("pattern":"^-?[0-9]{12}$","type":"string","x-VorelData-Encoding":"padded:12","x-VorelData-StoredType":"Int64"})"},
      {R"({"$UnderlyingType":"Edm.String","@VorelData.Encoding":"globalId:Ord"})",
       R"({"description":"Encoded string storing  using globalId:Ord.","format":"OrderId","pattern":"^[A-Za-z0-9_-]+$",)"
       R"("type":"string","x-VorelData-Encoding":"globalId:Ord"})"},
      {R"({"$UnderlyingType":"Edm.String","@VorelData.Encoding":"recordId:7:ord"})",
       R"({"description":"Encoded string storing  using recordId:7:ord.","format":"OrderId",)"
       R"("pattern":"^ord-[0-7][0-9A-HJKMNP-TV-Z]{12}$","type":"string","x-VorelData-Encoding":"recordId:7:ord"})"},
      {R"({"$UnderlyingType":"Edm.String","@Core.Description":"Order number","@VorelData.StoredType":"Int64",)"
       R"("@VorelData.Encoding":"decimal:1"})",
       R"({"description":"Order number Encoded string storing Int64 using decimal:1.","format":"OrderId","type":"string",)"
       R"("x-VorelData-Encoding":"decimal:1","x-VorelData-StoredType":"Int64"})"},
      {R"({"$UnderlyingType":"Edm.Int32"})",
       R"({"description":"Encoded string storing  using .","format":"OrderId","maximum":2147483647,"minimum":-2147483648,)"
       R"("type":"integer"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    EXPECT_EQ(compact(type_definition_schema("Sales.OrderId", testing::parse_sorted(c.definition))), c.schema);
  }
}

}  // namespace
}  // namespace vorel::metadata::openapi
