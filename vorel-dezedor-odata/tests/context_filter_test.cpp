#include <vorel/odata/context_filter.hpp>

#include <string>

#include <gtest/gtest.h>

namespace vorel::odata {
namespace {

using ir::Value;

TEST(BindContextReferences, WritesEachValueAsATypedLiteral) {
  RequestFacts facts;
  facts.context_values = {{"region", Value::string("x' or true or 'a")}, {"tenant", Value::int64(7)}};
  facts.user_record = {{"Name", Value::string("100%")}};
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Region eq context.region", "Region eq 'x'' or true or ''a'"},
      {"Tenant eq context.tenant and Owner eq user.Name", "Tenant eq 7 and Owner eq '100%25'"},
      {"Note eq 'context.region' or Tenant eq context.absent", "Note eq 'context.region' or Tenant eq null"},
      {"my.context.region eq 1", "my.context.region eq 1"},
  };
  for (const auto& [filter, bound] : cases) {
    SCOPED_TRACE(std::string(filter));
    auto result = bind_context_references(filter, facts);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(*result, bound);
  }
}

TEST(BindContextReferences, AValueWithoutALiteralRefusesTheRequest) {
  RequestFacts facts;
  facts.context_values = {{"rows", Value(Value::Storage(ir::RowsValue{}))}};
  facts.user_record = {{"rows", Value(Value::Storage(ir::RowsValue{}))}};
  auto context = bind_context_references("A eq context.rows", facts);
  ASSERT_FALSE(context.has_value());
  EXPECT_EQ(context.error().status, 400);
  EXPECT_EQ(context.error().target(), "Vorel-Context");
  auto user = bind_context_references("A eq user.rows", facts);
  ASSERT_FALSE(user.has_value());
  EXPECT_EQ(user.error().status, 500);
}

}  // namespace
}  // namespace vorel::odata

namespace vorel::odata {
namespace {

TEST(BindContextReferences, AWholeDecimalStaysADecimal) {
  RequestFacts facts;
  facts.context_values = {{"amount", *Value::parse_scalar(ir::ScalarType::decimal(std::nullopt, std::nullopt), "12")}};
  auto bound = bind_context_references("Total eq context.amount", facts);
  ASSERT_TRUE(bound.has_value()) << bound.error().message;
  EXPECT_EQ(*bound, "Total eq 12.0");
}

}  // namespace
}  // namespace vorel::odata
