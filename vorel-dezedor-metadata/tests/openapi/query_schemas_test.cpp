#include <regex>

#include <gtest/gtest.h>

#include "json_text.hpp"
#include "openapi/query/query_steps.hpp"

namespace vorel::metadata::openapi::query {
namespace {

// Orders (Id, Note, Total, Photo, Tags; Customer single, Items many), Customers and OrderItems,
// and a second set of the order type, Archive.
constexpr std::string_view shop_types = R"({
  "Sales.Order": {"$Kind": "EntityType", "$Key": ["Id"], "Id": {"$Type": "Edm.Int32"}, "Note": {},
    "Total": {"$Type": "Edm.Decimal"}, "Photo": {"$Type": "Edm.Stream"}, "Tags": {"$Collection": true},
    "Code": {"$Type": "Sales.Code"}, "Blob": {"$Type": "Edm.Binary"},
    "Customer": {"$Kind": "NavigationProperty", "$Type": "Sales.Customer"},
    "Items": {"$Kind": "NavigationProperty", "$Type": "Sales.Item", "$Collection": true},
    "Note@Core.Description": "x"},
  "Sales.Customer": {"$Kind": "EntityType", "$Key": ["Id"], "Id": {"$Type": "Edm.Int32"}, "Name": {},
    "Orders": {"$Kind": "NavigationProperty", "$Type": "Sales.Order", "$Collection": true}},
  "Sales.Item": {"$Kind": "EntityType", "$Key": ["No"], "No": {"$Type": "Edm.Int64"}},
  "Sales.Code": {"$Kind": "TypeDefinition", "$UnderlyingType": "Edm.String"}
})";

constexpr std::string_view shop_container = R"({
  "Orders": {"$Collection": true, "$Type": "Sales.Order",
             "$NavigationPropertyBinding": {"Customer": "Customers", "Items": "OrderItems"},
             "@Capabilities.SortRestrictions": {"NonSortableProperties": [{"$PropertyPath": "Note"}, "Total"]},
             "@Capabilities.FilterRestrictions": {"NonFilterableProperties": [{"$PropertyPath": "Code"}]}},
  "Archive": {"$Collection": true, "$Type": "Sales.Order", "$NavigationPropertyBinding": {"Customer": "Nowhere"}},
  "Customers": {"$Collection": true, "$Type": "Sales.Customer", "$NavigationPropertyBinding": {"Orders": "Orders"}},
  "OrderItems": {"$Collection": true, "$Type": "Sales.Item", "@Capabilities.FilterRestrictions": {"Filterable": false}}
})";

// A pointer would turn into the Boolean true; compare what it points to.
std::string compact(const Json* value) = delete;

std::string compact(Json value) {
  platform::sort_members_by_name_recursive(value);
  return platform::to_json_text(value);
}

struct Fixture {
  TypeIndex types;
  MemberMap schemas;
  PathContext context;

  Fixture() {
    const Json parsed_types = testing::parse_sorted(shop_types);
    for (const platform::JsonMember& entry : *parsed_types.if_object()) types.emplace(entry.name, entry.value);
    const Json parsed_container = testing::parse_sorted(shop_container);
    context.type_index = &types;
    context.extra_schemas = &schemas;
    for (const platform::JsonMember& entry : *parsed_container.if_object()) {
      context.container.emplace(entry.name, entry.value);
      context.type_to_set.try_emplace(type_named(entry.value), entry.name);
    }
    context.type_to_set["Sales.Order"] = "Orders";
  }
};

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

TEST(QueryOptionSupported, FollowsTheCapabilityAnnotations) {
  struct Case {
    std::string_view set;
    std::string_view option;
    bool supported;
  };
  const Case cases[] = {
      {"{}", "$filter", true},
      {"{}", "$compute", false},
      {R"({"@Capabilities.ComputeSupported":true})", "$compute", true},
      {R"({"@Capabilities.ComputeSupported":"true"})", "$compute", false},
      {R"({"@Capabilities.FilterRestrictions":{"Filterable":false}})", "$filter", false},
      {R"({"@Capabilities.FilterRestrictions":{"Filterable":"false"}})", "$filter", true},
      {R"({"@Capabilities.TopSupported":false})", "$top", false},
      {R"({"@Capabilities.TopSupported":false})", "$skip", true},
      {R"({"@Capabilities.CountRestrictions":{"Countable":false}})", "$count", false},
      {R"({"@Capabilities.SelectSupport":{"Supported":false}})", "$select", false},
      {R"({"@Capabilities.FilterRestrictions":{"Filterable":false}})", "$apply", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + std::string(c.option));
    EXPECT_EQ(query_option_supported(testing::parse_sorted(c.set), c.option), c.supported);
  }
}

TEST(SetReaders, ListStructuralSortableSelectableAndNavigationMembers) {
  Fixture fixture;
  std::vector<std::string> structural;
  for (const StructuralProperty& property : structural_properties(fixture.context, "Orders")) {
    structural.push_back(property.name + ":" + property.type);
  }
  EXPECT_EQ(joined(structural), "Blob:Edm.Binary Code:Sales.Code Id:Edm.Int32 Note:Edm.String Total:Edm.Decimal");
  EXPECT_EQ(joined(sortable_properties(fixture.context, "Orders")), "Code Id Total");
  EXPECT_EQ(joined(selectable_names(fixture.context, "Orders")), "Blob Code Customer Id Items Note Photo Tags Total");
  std::vector<std::string> targets;
  for (const NavigationTarget& target : navigation_targets(fixture.context, "Orders")) {
    targets.push_back(target.name + ">" + target.target_set + (target.collection ? "*" : ""));
  }
  EXPECT_EQ(joined(targets), "Customer>Customers Items>OrderItems*");
  EXPECT_TRUE(navigation_targets(fixture.context, "Archive").empty());
  EXPECT_TRUE(structural_properties(fixture.context, "Nowhere").empty());
  EXPECT_EQ(set_schema_suffix(fixture.context, "Orders"), "");
  EXPECT_EQ(set_schema_suffix(fixture.context, "Archive"), ".Archive");
  for (const auto& [name, plain] : {std::pair<std::string_view, bool>{"Name", true}, {"_id2", true}, {"a.b", false},
                                    {"a/b", false}, {"Note@Core.Description", false}, {"", false}}) {
    EXPECT_EQ(is_plain_identifier(name), plain) << name;
  }
}

bool matches(const Json& schema, std::string_view text) {
  const Json* pattern = schema.find("pattern");
  EXPECT_NE(pattern, nullptr);
  if (pattern == nullptr) return false;
  return std::regex_search(std::string(text), std::regex(*pattern->if_string(), std::regex::ECMAScript));
}

TEST(QueryTextAndFormSchemas, AcceptExactlyTheSupportedOptions) {
  auto [form, text] = query_text_and_form_schemas(Json(JsonObject{}));
  struct Case {
    std::string_view query;
    bool accepted;
  };
  const Case cases[] = {
      {"", true},           {"&&", true},        {"$top=10&$skip=5", true}, {"%24top=1", true},
      {"@n=%27x%27", true}, {"$filter", true},   {"$TOP=1", false},         {"$top=1 ", false},
      {"x=1", false},       {"$compute=a", false}, {"$top=1#x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(matches(text, c.query), c.accepted) << c.query;
  EXPECT_EQ(form.find("properties")->if_object()->size(), 11U);
  const Json& top = *form.find("properties")->find("$top");
  for (const auto& [value, ok] : {std::pair<std::string_view, bool>{"0", true}, {"007", true},
                                  {"9223372036854775807", true}, {"9223372036854775808", false}, {"-1", false},
                                  {"+1", false}}) {
    EXPECT_EQ(matches(top, value), ok) << value;
  }
  const Json& count = *form.find("properties")->find("$count");
  for (const auto& [value, ok] : {std::pair<std::string_view, bool>{"TRUE", true}, {"False", true}, {"1", false},
                                  {"yes", false}}) {
    EXPECT_EQ(matches(count, value), ok) << value;
  }
  auto [no_top_form, no_top_text] = query_text_and_form_schemas(testing::parse_sorted(R"({"@Capabilities.TopSupported":false})"));
  EXPECT_EQ(no_top_form.find("properties")->find("$top"), nullptr);
  EXPECT_NE(no_top_form.find("properties")->find("$skip"), nullptr);
  EXPECT_FALSE(matches(no_top_text, "$top=1"));
  EXPECT_TRUE(matches(no_top_text, "$skip=1"));
}

TEST(CriteriaValueSchema, DescribesTheLiteralsOfEachType) {
  Fixture fixture;
  const auto literal = [&](std::string_view type) {
    const Json reference = criteria_value_schema(fixture.context, type);
    const std::string name = reference.find("$ref")->if_string()->substr(std::string_view("#/components/schemas/").size());
    return fixture.schemas.at(name);
  };
  const auto alternative = [](const Json& stored, std::size_t index) -> const Json& {
    const Json& value = stored.find("anyOf")->if_array()->at(0);
    const Json* inner = value.find("anyOf");
    return inner != nullptr ? inner->if_array()->at(index) : value;
  };
  const Json int64 = literal("Edm.Int64");
  EXPECT_EQ(compact(int64.find("anyOf")->if_array()->at(1)), R"({"type":"null"})");
  for (const auto& [text, ok] : {std::pair<std::string_view, bool>{"1e3", true}, {"-12.5", true}, {"1e308", false},
                                 {"12345678901234567890123456789", false}}) {
    EXPECT_EQ(matches(alternative(int64, 1), text), ok) << text;
  }
  const Json duration = literal("Edm.Duration");
  for (const auto& [text, ok] : {std::pair<std::string_view, bool>{"P1DT2H", true}, {"-PT0.5S", true}, {"P", true},
                                 {"P1Y", false}}) {
    EXPECT_EQ(matches(alternative(duration, 0), text), ok) << text;
  }
  const Json binary = literal("Edm.Binary");
  for (const auto& [text, ok] : {std::pair<std::string_view, bool>{"AQID", true}, {"AQI", true}, {"AQI=", true},
                                 {"AQJ", false}, {"AQ+D", false}, {"", false}}) {
    EXPECT_EQ(matches(alternative(binary, 0), text), ok) << text;
  }
  const Json date = literal("Edm.DateTimeOffset");
  EXPECT_TRUE(matches(alternative(date, 1), "2024-05-01t10:30+02:00"));
  EXPECT_FALSE(matches(alternative(date, 1), "2024-05-01T10:30:00Z"));
  EXPECT_EQ(compact(literal("Sales.Code")),
            R"({"anyOf":[{"$ref":"#/components/schemas/Sales.Code"},{"type":"null"}]})");
  EXPECT_EQ(compact(literal("Edm.String")), R"({"anyOf":[{"type":"string"},{"type":"null"}]})");
  const std::size_t stored = fixture.schemas.size();
  (void)criteria_value_schema(fixture.context, "Edm.Int64");
  EXPECT_EQ(fixture.schemas.size(), stored);
}

std::vector<std::string> one_of_names(const Json& tree) {
  std::vector<std::string> names;
  for (const Json& node : *tree.find("oneOf")->if_array()) {
    names.push_back(node.find("$ref")->if_string()->substr(std::string_view("#/components/schemas/").size()));
  }
  return names;
}

TEST(FilterTreeSchema, OffersNodesByTypeAndNavigation) {
  Fixture fixture;
  const std::string root = ensure_criteria_schema(fixture.context, "Orders", false);
  EXPECT_EQ(root, "Sales.Order.Criteria");
  EXPECT_EQ(joined(one_of_names(fixture.schemas.at(root))),
            "Sales.Order.Criteria.And Sales.Order.Criteria.Or Sales.Order.Criteria.Not "
            "Sales.Order.Criteria.Binary.Equality Sales.Order.Criteria.Binary.CompareField Sales.Order.Criteria.Binary.In "
            "Sales.Order.Criteria.Decimal.Equality Sales.Order.Criteria.Decimal.Ordering "
            "Sales.Order.Criteria.Decimal.CompareField Sales.Order.Criteria.Decimal.Between Sales.Order.Criteria.Decimal.In "
            "Sales.Order.Criteria.Int32.Equality Sales.Order.Criteria.Int32.Ordering Sales.Order.Criteria.Int32.CompareField "
            "Sales.Order.Criteria.Int32.Between Sales.Order.Criteria.Int32.In "
            "Sales.Order.Criteria.String.Equality Sales.Order.Criteria.String.Ordering "
            "Sales.Order.Criteria.String.CompareField Sales.Order.Criteria.String.Between Sales.Order.Criteria.String.In "
            "Sales.Order.Criteria.String.Text Sales.Order.Criteria.String.TextField Sales.Order.Criteria.String.Like "
            "Sales.Order.Criteria.String.Blank "
            "Sales.Order.Criteria.Via.Customer Sales.Order.Criteria.Lambda.Items");
  const Json& compare = fixture.schemas.at("Sales.Order.Criteria.Decimal.CompareField");
  EXPECT_EQ(compact(*compare.find("properties")->find("other")),
            R"({"anyOf":[{"$ref":"#/components/schemas/Sales.Order.Field.Decimal"},{"$ref":"#/components/schemas/Sales.Order.Field.Int32"}]})");
  EXPECT_EQ(compact(*fixture.schemas.at("Sales.Order.Criteria.Binary.CompareField").find("properties")->find("op")),
            R"({"enum":["eq","ne"],"type":"string"})");
  // Customers is reached through `via` in its path form, which opens no collection again.
  EXPECT_EQ(joined(one_of_names(fixture.schemas.at("Sales.Customer.Criteria.Path"))),
            "Sales.Customer.Criteria.Path.And Sales.Customer.Criteria.Path.Or Sales.Customer.Criteria.Path.Not "
            "Sales.Customer.Criteria.Int32.Equality Sales.Customer.Criteria.Int32.Ordering "
            "Sales.Customer.Criteria.Int32.CompareField Sales.Customer.Criteria.Int32.Between Sales.Customer.Criteria.Int32.In "
            "Sales.Customer.Criteria.String.Equality Sales.Customer.Criteria.String.Ordering "
            "Sales.Customer.Criteria.String.CompareField Sales.Customer.Criteria.String.Between "
            "Sales.Customer.Criteria.String.In Sales.Customer.Criteria.String.Text Sales.Customer.Criteria.String.TextField "
            "Sales.Customer.Criteria.String.Like Sales.Customer.Criteria.String.Blank");
  // A set that cannot be filtered offers no property, only its logical nodes.
  EXPECT_EQ(joined(one_of_names(fixture.schemas.at("Sales.Item.Criteria"))),
            "Sales.Item.Criteria.And Sales.Item.Criteria.Or Sales.Item.Criteria.Not");
  EXPECT_EQ(compact(fixture.schemas.at("Sales.Order.Field.String")), R"({"enum":["Note"],"type":"string"})");
}

TEST(FilterTreeSchema, ACycleThroughNavigationsIsReferredToByName) {
  Fixture fixture;
  const std::string root = ensure_criteria_schema(fixture.context, "Customers", false);
  const Json& lambda = fixture.schemas.at("Sales.Customer.Criteria.Lambda.Orders");
  EXPECT_EQ(*lambda.find("properties")->find("where")->find("$ref")->if_string(),
            "#/components/schemas/Sales.Order.Criteria");
  const Json& via = fixture.schemas.at("Sales.Order.Criteria.Via.Customer");
  EXPECT_EQ(*via.find("properties")->find("where")->find("$ref")->if_string(),
            "#/components/schemas/Sales.Customer.Criteria.Path");
  for (const auto& [name, schema] : fixture.schemas) EXPECT_FALSE(schema.is_null()) << name;
  EXPECT_EQ(root, "Sales.Customer.Criteria");
}

TEST(SetQueryRequestBody, NamesItsSchemasBySetAndSupportedOptions) {
  Fixture fixture;
  const Json body = set_query_request_body(fixture.context, "Orders", fixture.context.container.at("Orders"), "Orders");
  EXPECT_EQ(compact(*body.find("content")->find("text/plain")),
            R"({"schema":{"$ref":"#/components/schemas/QueryText.Without.compute"}})");
  EXPECT_EQ(compact(*body.find("content")->find("application/json")),
            R"({"schema":{"$ref":"#/components/schemas/Sales.Order.Query"}})");
  EXPECT_EQ(compact(fixture.schemas.at("Sales.Order.Field.Sortable")),
            R"({"enum":["Code","Id","Total","Customer/Id","Customer/Name"],"type":"string"})");
  EXPECT_EQ(compact(*fixture.schemas.at("Sales.Order.Field.Selectable").find("enum")),
            R"(["Blob","Code","Customer","Id","Items","Note","Photo","Tags","Total","*"])");
  const Json& query = fixture.schemas.at("Sales.Order.Query");
  std::string members;
  for (const platform::JsonMember& entry : *query.find("properties")->if_object()) members += entry.name + " ";
  EXPECT_EQ(members, "$apply $count $expand $filter $format $orderby $search $select $skip $skiptoken $top criteria orderBy select ");

  // The same set reached with another capability record gets its own body name.
  Json restricted = fixture.context.container.at("Orders");
  set_member(restricted, "@Capabilities.ComputeSupported", Json(true));
  set_member(restricted, "@Capabilities.CountRestrictions", testing::parse_sorted(R"({"Countable":false})"));
  const Json second = set_query_request_body(fixture.context, "Orders", restricted, "Customers..Id...Orders");
  EXPECT_EQ(compact(*second.find("content")->find("application/json")),
            R"({"schema":{"$ref":"#/components/schemas/Sales.Order.Query.Customers..Id...Orders"}})");
  EXPECT_EQ(compact(*second.find("content")->find("application/x-www-form-urlencoded")),
            R"({"schema":{"$ref":"#/components/schemas/QueryForm.Without.count"}})");
  const Json archive = set_query_request_body(fixture.context, "Archive", fixture.context.container.at("Archive"), "Archive");
  EXPECT_EQ(compact(*archive.find("content")->find("application/json")),
            R"({"schema":{"$ref":"#/components/schemas/Sales.Order.Query.Archive"}})");
}

TEST(GenericQueryRequestBody, ListsEveryOptionInlineButLeavesComputeOutOfTheText) {
  const Json body = generic_query_request_body();
  const Json& json = *body.find("content")->find("application/json")->find("schema");
  EXPECT_EQ(json.find("properties")->if_object()->size(), 15U);
  EXPECT_EQ(compact(*json.find("properties")->find("$top")),
            R"({"maximum":9007199254740991,"minimum":0,"type":"integer"})");
  const Json& form = *body.find("content")->find("application/x-www-form-urlencoded")->find("schema");
  EXPECT_EQ(form.find("properties")->find("$compute"), nullptr);
  EXPECT_EQ(body.find("required")->as_bool(), std::optional<bool>(true));
}

}  // namespace
}  // namespace vorel::metadata::openapi::query
