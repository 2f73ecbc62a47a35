#include <vorel/odata/calculation_authorization.hpp>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/expr_arena.hpp>
#include <vorel/odata_query/parse.hpp>

#include "test_catalog.hpp"

namespace vorel::odata {
namespace {

// Hides Orders.Total and Lines.Qty; Customers may not be read at all.
class TestAccess final : public CalculationAccess {
 public:
  Result<void> authorize_set_read(std::string_view set) const override {
    if (set == "Customers") return std::unexpected(ODataError(403, "Forbidden", "`Customers` may not be read"));
    return {};
  }
  Result<bool> field_restricted(std::string_view set, std::string_view field) const override {
    return hidden_.contains(std::pair<std::string, std::string>(set, field));
  }

 private:
  std::set<std::pair<std::string, std::string>> hidden_{{"Orders", "Total"}, {"Lines", "Qty"}};
};

struct ExpressionCase {
  std::string_view filter;
  std::string_view message;  // empty when allowed
  std::optional<std::pair<std::size_t, std::size_t>> span;
};

TEST(AuthorizeExpression, RefusesHiddenFieldsWhereverTheFilterReadsThem) {
  const TestAccess access;
  const CalculationContext context{testing::test_catalog(), access, true};
  const ExpressionCase cases[] = {
      {"Name eq 'a'", ""},
      {"Total gt 5", "the field `Total` of `Orders` may not be read by this caller, so it cannot be used in a filter",
       std::pair<std::size_t, std::size_t>{0, 5}},
      {"Name eq 'a' and Total gt 5",
       "the field `Total` of `Orders` may not be read by this caller, so it cannot be used in a filter",
       std::pair<std::size_t, std::size_t>{16, 21}},
      {"Lines/any(l: l/Qty gt 1)",
       "the field `Qty` of `Lines` may not be read by this caller, so it cannot be used in a filter", std::nullopt},
      {"Lines/any(l: l/LineNo gt 1)", ""},
      {"Customer/Name eq 'a'", "`Customers` may not be read", std::nullopt},
  };
  for (const auto& [filter, message, span] : cases) {
    SCOPED_TRACE(std::string(filter));
    auto parsed = odata_query::parse_filter(filter);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    auto result = authorize_expression(context, "Orders", *parsed->arena, parsed->root, "$filter", "a filter");
    if (message.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, 403);
    EXPECT_EQ(result.error().message, message);
    if (span) {
      ASSERT_TRUE(result.error().extra && result.error().extra->location);
      EXPECT_EQ(result.error().extra->location->option, "$filter");
      EXPECT_EQ(result.error().extra->location->start, span->first);
      EXPECT_EQ(result.error().extra->location->end, span->second);
    }
  }
}

TEST(AuthorizeExpression, NestedOptionsAreNotLocated) {
  const TestAccess access;
  const CalculationContext nested{testing::test_catalog(), access, false};
  auto parsed = odata_query::parse_filter("Total gt 5");
  ASSERT_TRUE(parsed.has_value());
  auto result = authorize_expression(nested, "Orders", *parsed->arena, parsed->root, "$filter", "a filter");
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().extra && result.error().extra->location);
}

TEST(AuthorizeCalculation, FollowsNavigationsAndStopsAtTheFirstProperty) {
  const TestAccess access;
  const CalculationContext context{testing::test_catalog(), access, true};
  EXPECT_EQ(*authorize_calculation(context, "Orders", {"Lines", "Product"}, "$select"), std::optional<std::string>("Products"));
  EXPECT_EQ(*authorize_calculation(context, "Orders", {"Name", "Total"}, "$select"), std::nullopt);  // a complex part
  EXPECT_EQ(authorize_calculation(context, "Orders", {"Total"}, "$select").error().message,
            "the field `Total` of `Orders` may not be read by this caller, so it cannot be used in $select");
  EXPECT_EQ(*authorize_calculation(context, "Nope", {"Total"}, "a sort"), std::nullopt);

  auto grouping = authorize_grouping_path(context, "Orders", "Lines/Qty", 8, 17);
  ASSERT_FALSE(grouping.has_value());
  EXPECT_EQ(grouping.error().message,
            "the field `Qty` of `Lines` may not be read by this caller, so it cannot be used in a grouping");
  EXPECT_EQ(grouping.error().extra->location->option, "$apply");
  EXPECT_EQ(grouping.error().extra->location->start, 8u);
}

struct ApplyCase {
  std::optional<std::string> apply;
  std::optional<std::string> compute;
  std::string message;  // empty when allowed
};

TEST(AuthorizeApplyAndCompute, RefusesHiddenFieldsInEveryStep) {
  const TestAccess access;
  const CalculationContext context{testing::test_catalog(), access, true};
  const std::string total = "the field `Total` of `Orders` may not be read by this caller, so it cannot be used in ";
  const std::string quantity = "the field `Qty` of `Lines` may not be read by this caller, so it cannot be used in ";
  const ApplyCase cases[] = {
      {"groupby((Name),aggregate(ID with max as M))", std::nullopt, ""},
      {"filter(Total gt 1)", std::nullopt, total + "a filter"},
      {"groupby((Total))", std::nullopt, total + "a grouping"},
      {"groupby((Name,rollup(ID,Total)))", std::nullopt, total + "a grouping"},
      {"aggregate(Total mul 2 with sum as S)", std::nullopt, total + "an aggregation"},
      {"orderby(Total desc)/top(1)", std::nullopt, total + "a sort"},
      {"compute(Total as T)", std::nullopt, total + "a calculation"},
      {std::nullopt, "Total as T", total + "a calculation"},
      // The value and the filter of a related aggregate read the related rows.
      {std::nullopt, "VorelData.sum(Lines, Qty) as Q", quantity + "a calculation"},
      {std::nullopt, "VorelData.count(Lines, Qty gt 1) as Q", quantity + "a calculation"},
      {std::nullopt, "VorelData.count(Lines, LineNo gt 1) as Q", ""},
      // Grouped rows name aliases, which are no fields of the set.
      {"aggregate(ID with sum as S)/filter(S gt 1)", std::nullopt, ""},
      // Malformed options are the lowering's to refuse.
      {"filter(", std::nullopt, ""},
  };
  for (const auto& [apply, compute, message] : cases) {
    SCOPED_TRACE(apply.value_or("") + " " + compute.value_or(""));
    auto result = authorize_apply_and_compute(context, "Orders", apply, compute, odata_query::ParseLimits{});
    if (message.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, 403);
    EXPECT_EQ(result.error().message, message);
  }
}

// A walk reads every row's parent: a hidden parent property refuses the walk.
TEST(AuthorizeApplyAndCompute, RefusesAWalkOverAHiddenParent) {
  auto catalog = testing::test_catalog();
  catalog.find_set_mut("Orders")->hierarchies.push_back({ir::SharedText("Tree"), std::nullopt, ir::SharedText("ID"),
                                                         ir::SharedText("Total"), ir::SharedText("Parent")});
  auto resolved = catalog::ServiceCatalog::resolve(std::move(catalog));
  ASSERT_TRUE(resolved.has_value());
  const TestAccess access;
  const CalculationContext context{*resolved, access, true};
  const std::string refusal =
      "the field `Total` of `Orders` may not be read by this caller, so it cannot be used in a hierarchy";
  for (std::string_view walk : {"traverse($root/Orders,Sales.Tree,ID,preorder)",
                                "ancestors($root/Orders,Tree,ID,filter(ID eq 1))"}) {
    SCOPED_TRACE(walk);
    auto refused = authorize_apply_and_compute(context, "Orders", std::string(walk), std::nullopt, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, refusal);
  }
  // A hierarchy the set does not declare is the lowering's to refuse.
  EXPECT_TRUE(
      authorize_apply_and_compute(context, "Orders", "traverse($root/Orders,Other,ID,preorder)", std::nullopt, {}));
}

}  // namespace
}  // namespace vorel::odata
