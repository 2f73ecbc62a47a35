#include <vorel/odata/key_predicate.hpp>

#include <string>

#include <gtest/gtest.h>

#include "test_catalog.hpp"

namespace vorel::odata {
namespace {

using testing::test_set;

struct KeyCase {
  std::string_view set;
  std::string_view text;  // inside the parentheses, raw
  std::string_view filter;
  std::string_view error;  // empty when the predicate is accepted
};

const KeyCase key_cases[] = {
    {"Orders", "5", "ID%20eq%205", ""},
    {"Orders", " 5 ", "ID%20eq%205", ""},
    {"Orders", "ID=5", "ID%20eq%205", ""},
    {"Orders", "-7", "ID%20eq%20-7", ""},
    {"Orders", "@id", "ID%20eq%20%40id", ""},
    {"Lines", "LineNo=2,OrderId=5", "LineNo%20eq%202%20and%20OrderId%20eq%205", ""},
    {"Codes", "'a=b'", "Code%20eq%20%27a%3Db%27", ""},
    {"Codes", "%27a=b%27", "Code%20eq%20%27a%3Db%27", ""},
    {"Codes", "'a,b'", "Code%20eq%20%27a%2Cb%27", ""},
    {"Codes", "'it''s'", "Code%20eq%20%27it%27%27s%27", ""},
    {"Days", "2024-02-29", "Day%20eq%202024-02-29", ""},
    {"Products", "01234567-89ab-cdef-0123-456789abcdef", "ID%20eq%2001234567-89ab-cdef-0123-456789abcdef", ""},
    {"Orders", "", "", "the key predicate is empty"},
    {"Lines", "", "", "`Lines` has a composite key; name each key property"},
    {"Lines", "5", "", "`Lines` has a composite key; name each key property"},
    {"Lines", "OrderId=5", "", "the key predicate must give all 2 key properties of `Lines`"},
    {"Lines", "OrderId=5,OrderId=6", "", "key property `OrderId` is given twice"},
    {"Lines", "5,6", "", "`5`: a composite key predicate names every key property"},
    {"Orders", "Id=5", "", "`Id` is not a key property of `Orders`"},
    {"Orders", "%ZZ=5", "", "malformed key property name"},
    {"Orders", "1)(2", "", "the key predicate has unbalanced parentheses or quotes"},
    // A key value is one literal of the key's type, never the text of an expression.
    {"Orders", "1%20or%20true", "", "the value `1 or true` of the key property `ID` is not one Edm.Int32 literal"},
    {"Orders", "1 or true", "", "the value `1 or true` of the key property `ID` is not one Edm.Int32 literal"},
    {"Orders", "OtherProperty", "", "the value `OtherProperty` of the key property `ID` is not one Edm.Int32 literal"},
    {"Orders", "Total", "", "the value `Total` of the key property `ID` is not one Edm.Int32 literal"},
    {"Orders", "ID=Total", "", "the value `Total` of the key property `ID` is not one Edm.Int32 literal"},
    {"Orders", "ID=1%29%20or%20%281", "", "the value `1) or (1` of the key property `ID` is not one Edm.Int32 literal"},
    {"Orders", "null", "", "the value `null` of the key property `ID` is not one Edm.Int32 literal"},
    {"Orders", "1.5", "", "the value `1.5` of the key property `ID` is not one Edm.Int32 literal"},
    {"Orders", "'5'", "", "the value `'5'` of the key property `ID` is not one Edm.Int32 literal"},
    {"Orders", "@p%20or%20true", "", "the value `@p or true` of the key property `ID` is not one Edm.Int32 literal"},
    {"Codes", "Code", "", "the value `Code` of the key property `Code` is not one Edm.String literal"},
    {"Codes", "'a'%20or%20Code%20ne%20'a'", "",
     "the value `'a' or Code ne 'a'` of the key property `Code` is not one Edm.String literal"},
    {"Lines", "OrderId=5,LineNo=2%20or%20true", "",
     "the value `2 or true` of the key property `LineNo` is not one Edm.Int32 literal"},
    {"Orders", "%FF", "", "malformed key value"},
    // An integer key is a value of its type: out of range is as wrong as a fraction.
    {"Orders", "2147483647", "ID%20eq%202147483647", ""},
    {"Orders", "-2147483648", "ID%20eq%20-2147483648", ""},
    {"Orders", "2147483648", "", "the value `2147483648` of the key property `ID` is not one Edm.Int32 literal"},
    {"Orders", "-2147483649", "", "the value `-2147483649` of the key property `ID` is not one Edm.Int32 literal"},
    {"Customers", "9223372036854775807", "ID%20eq%209223372036854775807", ""},
    {"Customers", "-9223372036854775808", "ID%20eq%20-9223372036854775808", ""},
    {"Customers", "007", "ID%20eq%20007", ""},
    {"Customers", "9223372036854775808", "",
     "the value `9223372036854775808` of the key property `ID` is not one Edm.Int64 literal"},
    {"Customers", "-9223372036854775809", "",
     "the value `-9223372036854775809` of the key property `ID` is not one Edm.Int64 literal"},
    {"Customers", "99999999999999999999", "",
     "the value `99999999999999999999` of the key property `ID` is not one Edm.Int64 literal"},
    {"Customers", "ID=99999999999999999999", "",
     "the value `99999999999999999999` of the key property `ID` is not one Edm.Int64 literal"},
    {"Customers", "1.5", "", "the value `1.5` of the key property `ID` is not one Edm.Int64 literal"},
    // A value of the right shape that is no value of the type would fail the filter it becomes.
    {"Products", "0cd2e5d0-3f1c-4c33-8a52b-5c11f2f2d8e", "",
     "the value `0cd2e5d0-3f1c-4c33-8a52b-5c11f2f2d8e` of the key property `ID` is not one Edm.Guid literal"},
    {"Products", "0cd2e5d0-3f1c-4c33", "", "the value `0cd2e5d0-3f1c-4c33` of the key property `ID` is not one Edm.Guid literal"},
    {"Days", "2024-02-30", "", "the value `2024-02-30` of the key property `Day` is not one Edm.Date literal"},
    {"Days", "2023-02-29", "", "the value `2023-02-29` of the key property `Day` is not one Edm.Date literal"},
};

TEST(ParseKeyPredicate, GivesOneLiteralPerKeyPropertyOrRefuses) {
  for (const auto& [set_name, text, filter, error] : key_cases) {
    SCOPED_TRACE(std::string(set_name) + "(" + std::string(text) + ")");
    auto key = parse_key_predicate(test_set(set_name), text);
    if (error.empty()) {
      ASSERT_TRUE(key.has_value()) << key.error().message;
      EXPECT_EQ(key->filter_text(), filter);
    } else {
      ASSERT_FALSE(key.has_value()) << key->filter_text();
      EXPECT_EQ(key.error().status, 400);
      EXPECT_EQ(key.error().code, "InvalidRequest");
      EXPECT_EQ(key.error().message, error);
      EXPECT_EQ(key.error().target(), set_name);
    }
  }
}

TEST(ParseKeyPredicate, AThousandDigitKeyIsRefusedAsOutOfRange) {
  const std::string digits(1000, '9');
  for (const std::string& text : {digits, "ID=" + digits, "-" + digits}) {
    auto key = parse_key_predicate(test_set("Customers"), text);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().status, 400);
    EXPECT_NE(key.error().message.find("is not one Edm.Int64 literal"), std::string::npos);
  }
  auto segment = key_segments_to_filter(test_set("Customers"), {digits}, 1);
  ASSERT_FALSE(segment.has_value());
  EXPECT_EQ(segment.error().status, 400);
  EXPECT_NE(segment.error().message.find("is not one Edm.Int64 literal"), std::string::npos);
}

TEST(ParseKeyPredicate, KeepsTheDecodedLiteralOfEachProperty) {
  auto key = parse_key_predicate(test_set("Lines"), "LineNo=%202,OrderId='x'");
  ASSERT_FALSE(key.has_value());  // OrderId is an Int32: a string literal does not fit
  auto good = parse_key_predicate(test_set("Lines"), "LineNo=%202,OrderId=5");
  ASSERT_TRUE(good.has_value());
  ASSERT_EQ(good->pairs.size(), 2u);
  EXPECT_EQ(good->pairs[0].property, "LineNo");
  EXPECT_EQ(good->pairs[0].literal, "2");
  EXPECT_EQ(good->pairs[1].literal, "5");
}

struct SegmentCase {
  std::string_view set;
  std::vector<std::string_view> segments;
  std::string_view filter;
  std::string_view error;
};

TEST(KeySegmentsToFilter, QuotesTextKeysAndRefusesExpressions) {
  const SegmentCase cases[] = {
      {"Codes", {"it's"}, "Code%20eq%20%27it%27%27s%27", ""},
      {"Codes", {"a%20or%20true"}, "Code%20eq%20%27a%20or%20true%27", ""},
      {"Orders", {"5"}, "ID%20eq%205", ""},
      {"Lines", {"5", "2"}, "OrderId%20eq%205%20and%20LineNo%20eq%202", ""},
      {"Orders", {"%ZZ"}, "", "malformed key segment"},
      {"Orders", {"1%20or%20true"}, "", "the value `1 or true` of the key property `ID` is not one Edm.Int32 literal"},
      {"Orders", {"Total"}, "", "the value `Total` of the key property `ID` is not one Edm.Int32 literal"},
      {"Customers", {"99999999999999999999"}, "",
       "the value `99999999999999999999` of the key property `ID` is not one Edm.Int64 literal"},
      {"Orders", {"4294967296"}, "", "the value `4294967296` of the key property `ID` is not one Edm.Int32 literal"},
  };
  for (const auto& [set_name, segments, filter, error] : cases) {
    SCOPED_TRACE(std::string(set_name) + "/" + std::string(segments.front()));
    auto key = key_segments_to_filter(test_set(set_name), segments, segments.size());
    if (error.empty()) {
      ASSERT_TRUE(key.has_value()) << key.error().message;
      EXPECT_EQ(key->filter_text(), filter);
    } else {
      ASSERT_FALSE(key.has_value());
      EXPECT_EQ(key.error().message, error);
    }
  }
}

}  // namespace
}  // namespace vorel::odata
