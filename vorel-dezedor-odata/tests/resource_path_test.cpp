#include <vorel/odata/resource_path.hpp>

#include <span>
#include <string>

#include <gtest/gtest.h>

#include "path_description.hpp"
#include "test_catalog.hpp"

namespace vorel::odata {
namespace {

using testing::describe;
using testing::test_catalog;

struct PathCase {
  std::string_view path;
  std::string_view resolved;  // empty when refused
  std::uint16_t status = 0;
  std::string_view message;
  std::optional<std::string_view> target;
};

Result<ResolvedPath> resolve(std::string_view path) {
  auto segments = split_path_segments(path);
  if (!segments) return std::unexpected(std::move(segments.error()));
  return parse_resource_path(*segments, test_catalog());
}

const PathCase path_cases[] = {
    {"Orders", "Collection(Orders)"},
    {"/Orders", "Collection(Orders)"},
    {"Orders/", "Collection(Orders)"},
    {"Orders(5)", "Entity(Orders;ID%20eq%205)"},
    {"Orders/5", "Entity(Orders;ID%20eq%205)"},
    {"Lines/5/2", "Entity(Lines;OrderId%20eq%205%20and%20LineNo%20eq%202)"},
    {"Codes('a/b')", "Entity(Codes;Code%20eq%20%27a%2Fb%27)"},
    {"Codes('a%2Fb')", "Entity(Codes;Code%20eq%20%27a%2Fb%27)"},
    {"Orders/$count", "Count(Orders)"},
    {"Orders/$ref", "Ref(Collection(Orders))"},
    {"Orders/%24ref", "Ref(Collection(Orders))"},
    {"Orders(5)/Lines/$ref", "Ref(Navigation(Orders;ID%20eq%205;/Lines[-];Lines;single=false;count=false;via=false))"},
    {"Orders(5)/Total", "Property(Entity(Orders;ID%20eq%205);Total;value=false)"},
    {"Orders(5)/Total/$value", "Property(Entity(Orders;ID%20eq%205);Total;value=true)"},
    {"Orders(5)/Lines", "Navigation(Orders;ID%20eq%205;/Lines[-];Lines;single=false;count=false;via=false)"},
    {"Orders(5)/Lines(OrderId=5,LineNo=2)",
     "Navigation(Orders;ID%20eq%205;/Lines[OrderId%20eq%205%20and%20LineNo%20eq%202];Lines;single=true;count=false;via=false)"},
    {"Orders(5)/Lines/$count", "Navigation(Orders;ID%20eq%205;/Lines[-];Lines;single=false;count=true;via=false)"},
    {"Orders(5)/Customer", "Navigation(Orders;ID%20eq%205;/Customer[-];Customers;single=true;count=false;via=true)"},
    {"Orders(5)/Customer/Name/$value",
     "Property(Navigation(Orders;ID%20eq%205;/Customer[-];Customers;single=true;count=false;via=true);Name;value=true)"},
    {"Orders/5/Lines", "Navigation(Orders;ID%20eq%205;/Lines[-];Lines;single=false;count=false;via=false)"},
    {"Orders/$filter(Total%20gt%20100)/$each", "FilteredEach(Orders;Total%20gt%20100)"},
    {"Orders(5)/Vorel.Data.V1.DeletePreview()", "Operation(Orders;DeletePreview;ID%20eq%205)"},
    {"Orders(5)/VorelData.DeletePreview()", "Operation(Orders;DeletePreview;ID%20eq%205)"},
    // Refusals.
    {"", "", 501, "the service document and $metadata are not part of the read slice", std::nullopt},
    {"/", "", 501, "the service document and $metadata are not part of the read slice", std::nullopt},
    {"///", "", 501, "the service document and $metadata are not part of the read slice", std::nullopt},
    {"//$Metadata", "", 501, "the service document and $metadata are not part of the read slice", std::nullopt},
    {"$metadata/", "", 404, "the resource `$metadata` does not exist", "$metadata"},
    {"Orders//", "", 404, "the resource path has an empty segment", std::nullopt},
    {"//Orders", "", 404, "the resource path has an empty segment", std::nullopt},
    {"Orders(5", "", 400, "the resource path has unbalanced parentheses or quotes", std::nullopt},
    {"Orders(5)x", "", 400, "the resource path has unbalanced parentheses or quotes", std::nullopt},
    {"it's", "", 400, "the resource path has unbalanced parentheses or quotes", std::nullopt},
    {"Lines(OrderId=5,OrderId=6)", "", 400, "`OrderId` is given more than once", "OrderId"},
    {"Nope", "", 404, "the resource `Nope` does not exist", "Nope"},
    {"Hidden", "", 404, "the resource `Hidden` does not exist", "Hidden"},
    {"%ZZ", "", 400, "malformed entity set name", std::nullopt},
    {"Orders/%24count", "", 400, "the value `$count` of the key property `ID` is not one Edm.Int32 literal", "Orders"},
    {"Orders/$ref/x", "", 400, "$ref must be the last path segment", "$ref"},
    {"Orders(5)/$ref/x", "", 400, "$ref must be the last path segment", "x"},
    {"Orders/$value", "", 400, "$value addresses the raw value of one primitive property, not a collection", "$value"},
    {"Orders(5)/$value", "", 400, "`Orders` is not a media entity type: $value follows a primitive property", "$value"},
    {"Orders(5)/Total/x", "", 400, "`x` cannot follow the primitive property `Total`", "x"},
    {"Orders(5)/Total/$value/x", "", 400, "`$value` cannot follow the primitive property `Total`", "$value"},
    {"Orders(5)/$count", "", 400, "$count addresses a collection, not a single entity", std::nullopt},
    {"Orders(5)/Lines/$count/x", "", 501,
     "the path segment `x` is not supported: navigation, property and $value paths are outside the read slice",
     std::nullopt},
    {"Orders(5)/Customer(1)", "", 400, "`Customer` is single-valued and takes no key", std::nullopt},
    {"Orders(5)/Lines/Qty", "", 400, "`Qty` follows a collection; address one entity of it with a key first",
     std::nullopt},
    {"Orders(5)/Nope", "", 404, "`Orders` has no property or navigation property `Nope`", "Nope"},
    {"Orders(5)/Nope()", "", 501,
     "the path segment `Nope()` is not supported: navigation, property and $value paths are outside the read slice",
     std::nullopt},
    {"Orders(5)/NS.Unknown()", "", 404, "the entity set has no function or action `NS.Unknown()` bound to this resource",
     "NS.Unknown()"},
    {"Orders/$filter()/$each", "", 501,
     "the path segment `$filter()` is not supported: navigation, property and $value paths are outside the read slice",
     std::nullopt},
    {"Orders/$each", "", 501,
     "the path segment `$each` is not supported: navigation, property and $value paths are outside the read slice",
     std::nullopt},
    {"Lines/1", "", 400, "`Lines` has a key of 2 properties; the path gives 1", std::nullopt},
    {"Orders/%ZZ", "", 400, "malformed key segment", std::nullopt},
    // Key values that would read as expressions are refused, wherever they stand.
    {"Orders(1%20or%20true)", "", 400, "the value `1 or true` of the key property `ID` is not one Edm.Int32 literal",
     "Orders"},
    {"Orders(OtherProperty)", "", 400,
     "the value `OtherProperty` of the key property `ID` is not one Edm.Int32 literal", "Orders"},
    {"Orders/1%20or%20true", "", 400, "the value `1 or true` of the key property `ID` is not one Edm.Int32 literal",
     "Orders"},
    {"Orders(5)/Lines(OrderId=5,LineNo=Qty)", "", 400,
     "the value `Qty` of the key property `LineNo` is not one Edm.Int32 literal", "Lines"},
    {"Orders/Lines", "", 400, "the value `Lines` of the key property `ID` is not one Edm.Int32 literal", "Orders"},
};

// Each case resolves to its description, or fails with its status, message and target.
void expect_each_resolves(std::span<const PathCase> cases) {
  for (const auto& [path, resolved, status, message, target] : cases) {
    SCOPED_TRACE(std::string(path));
    auto result = resolve(path);
    if (!resolved.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(describe(*result), resolved);
    } else {
      ASSERT_FALSE(result.has_value()) << describe(*result);
      EXPECT_EQ(result.error().status, status);
      EXPECT_EQ(result.error().message, message);
      EXPECT_EQ(result.error().target(), target);
    }
  }
}

TEST(ResolveResourcePath, GivesTheResolvedPathOrTheError) {
  expect_each_resolves(path_cases);
}

// Key predicates of the OData URL-conventions test cases (odata-abnf-testcases.yaml, rules
// keyPredicate and resourcePath), with their set names mapped onto the test catalog.
const PathCase conformance_cases[] = {
    {"Codes('Tablet')", "Entity(Codes;Code%20eq%20%27Tablet%27)"},
    {"Codes('7''''%20Tablet')", "Entity(Codes;Code%20eq%20%277%27%27%27%27%20Tablet%27)"},
    {"Codes('Tablet%2FSlate')", "Entity(Codes;Code%20eq%20%27Tablet%2FSlate%27)"},
    {"Codes('Tablet%20(small)')", "Entity(Codes;Code%20eq%20%27Tablet%20%28small%29%27)"},
    {"Codes('Tablet%20)small(')", "Entity(Codes;Code%20eq%20%27Tablet%20%29small%28%27)"},
    {"Days(2018-02-13)", "Entity(Days;Day%20eq%202018-02-13)"},
    {"Codes/O'Neil", "Entity(Codes;Code%20eq%20%27O%27%27Neil%27)"},
    {"Codes/O%27Neil", "Entity(Codes;Code%20eq%20%27O%27%27Neil%27)"},
    {"Codes/Smartphone%2FTablet", "Entity(Codes;Code%20eq%20%27Smartphone%2FTablet%27)"},
    {"Lines/2001/1", "Entity(Lines;OrderId%20eq%202001%20and%20LineNo%20eq%201)"},
    {"Orders/1/Lines", "Navigation(Orders;ID%20eq%201;/Lines[-];Lines;single=false;count=false;via=false)"},
    {"Orders(ID=wrong)", "", 400, "the value `wrong` of the key property `ID` is not one Edm.Int32 literal", "Orders"},
    {"Lines(OrderId=1;LineNo=2)", "", 400,
     "the value `1;LineNo=2` of the key property `OrderId` is not one Edm.Int32 literal", "Lines"},
};

TEST(ResolveResourcePath, ReadsTheKeyPredicatesOfTheUrlConventions) {
  expect_each_resolves(conformance_cases);
}

// Percent-encoding in paths: names and key values are decoded once, strictly; an encoded "/",
// "=" or "," never separates anything.
const PathCase encoded_cases[] = {
    {"%4Frders(%35)", "Entity(Orders;ID%20eq%205)"},
    {"Orders(5)/%54otal", "Property(Entity(Orders;ID%20eq%205);Total;value=false)"},
    {"Orders(5)/Total/%24value", "Property(Entity(Orders;ID%20eq%205);Total;value=true)"},
    {"Codes(%27a%27)", "Entity(Codes;Code%20eq%20%27a%27)"},
    {"Codes('a%2527')", "Entity(Codes;Code%20eq%20%27a%2527%27)"},
    {"Codes('a%2Cb')", "Entity(Codes;Code%20eq%20%27a%2Cb%27)"},
    {"Lines(OrderId%3D5,LineNo=2)", "", 400, "`OrderId%3D5`: a composite key predicate names every key property", "Lines"},
    {"Orders(ID%3D5)", "", 400, "the value `ID=5` of the key property `ID` is not one Edm.Int32 literal", "Orders"},
    {"Orders%2F5", "", 404, "the resource `Orders/5` does not exist", "Orders/5"},
    {"Orders(5)%2FLines", "", 400, "the resource path has unbalanced parentheses or quotes", std::nullopt},
    {"Orders(%ZZ)", "", 400, "malformed key value", "Orders"},
    {"Orders(5)/%ZZ", "", 400, "malformed path segment", std::nullopt},
    {"Codes('%FF')", "", 400, "malformed key value", "Codes"},
    {"Orders(1%29%20or%20%281)", "", 400, "the value `1) or (1` of the key property `ID` is not one Edm.Int32 literal",
     "Orders"},
};

TEST(ResolveResourcePath, DecodesNamesAndValuesOnce) {
  expect_each_resolves(encoded_cases);
}

TEST(ResolveResourcePath, AddressesOneEntityOnlyForEntitiesAndSingleNavigations) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Orders(5)", true}, {"Orders(5)/Customer", true}, {"Orders(5)/Lines", false},
      {"Orders(5)/Lines/$count", false}, {"Orders/$ref", false}, {"Orders(5)/$ref", true},
  };
  for (const auto& [path, one] : cases) {
    SCOPED_TRACE(std::string(path));
    auto result = resolve(path);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->addresses_one_entity(), one);
  }
}

}  // namespace
}  // namespace vorel::odata
