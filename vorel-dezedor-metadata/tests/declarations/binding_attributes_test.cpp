#include <vorel/metadata/binding_attributes.hpp>

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include "json_text.hpp"

namespace vorel::metadata {
namespace {

using platform::Json;
using Taken = std::set<std::string, std::less<>>;

using testing::parse;

TEST(NavigationNameFor, StripsOneKeySuffixWhenTheRestIsFree) {
  struct Case {
    std::string_view field;
    Taken taken;
    std::string_view expected;
  };
  const Case cases[] = {
      {"customer_id", {}, "customer"},
      {"customerId", {}, "customer"},
      {"customerID", {}, "customer"},
      {"customer_ID", {}, "customer"},
      {"_id", {}, "_id_ref"},
      {"order_Id", {}, "order_"},
      {"customer_id", {"customer"}, "customer_id_ref"},
      {"customer_id", {"customer", "customer_id_ref"}, "customer_id_ref_"},
      {"3d_id", {}, "3d_id_ref"},
      {"owner", {}, "owner_ref"},
      {"ID", {}, "ID_ref"},
  };
  for (const auto& [field, taken, expected] : cases) {
    SCOPED_TRACE(field);
    Taken names = taken;
    EXPECT_EQ(peek_navigation_name(field, names), expected);
    EXPECT_EQ(names, taken);
    EXPECT_EQ(navigation_name_for(field, names), expected);
    EXPECT_TRUE(names.contains(expected));
  }
}

TEST(NavigationNameFor, AHandedOutNameIsTakenForTheNextField) {
  Taken taken = {"customer_id", "customerId"};
  EXPECT_EQ(navigation_name_for("customer_id", taken), "customer");
  EXPECT_EQ(navigation_name_for("customerId", taken), "customerId_ref");
}

TEST(KnownBindingAttribute, KnowsExactSpellingsOnly) {
  EXPECT_TRUE(known_binding_attribute("customSQL"));
  EXPECT_TRUE(known_binding_attribute("requiresAuthentication"));
  EXPECT_TRUE(known_binding_attribute("useSubselectForRowCount"));
  EXPECT_FALSE(known_binding_attribute("customSql"));
  EXPECT_FALSE(known_binding_attribute("groupBy"));
  EXPECT_FALSE(known_binding_attribute("summaryFunctions"));
}

TEST(FirstUnknownBindingAttribute, TakesTheFirstInNameOrderWithAValue) {
  const Json binding = parse(R"({"zeta": 1, "operationId": "x", "beta": null, "gamma": 2, "excludeCriteriaFields": "a"})");
  EXPECT_EQ(first_unknown_binding_attribute(binding, false), "excludeCriteriaFields");
  EXPECT_EQ(first_unknown_binding_attribute(binding, true), "gamma");
  EXPECT_EQ(first_unknown_binding_attribute(parse(R"({"beta": null, "criteria": []})"), false), std::nullopt);
}

TEST(FieldTextWithFallback, ThePrimaryMemberWinsEvenWhenItIsNotText) {
  const Json primary = parse(R"({"joinString": 5, "joinPrefix": "<"})");
  const Json fallback = parse(R"({"joinString": ",", "joinSuffix": ">"})");
  EXPECT_EQ(field_text_with_fallback(&primary, &fallback, "joinString"), std::nullopt);
  EXPECT_EQ(field_text_with_fallback(&primary, &fallback, "joinPrefix"), "<");
  EXPECT_EQ(field_text_with_fallback(&primary, &fallback, "joinSuffix"), ">");
  EXPECT_EQ(field_text_with_fallback(nullptr, &fallback, "joinString"), ",");
  EXPECT_EQ(field_text_with_fallback(nullptr, nullptr, "joinString"), std::nullopt);
}

}  // namespace
}  // namespace vorel::metadata
