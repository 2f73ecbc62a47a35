#include <vorel/odata_query/apply.hpp>

#include <gtest/gtest.h>

#include <vorel/odata_query/parse.hpp>

namespace vorel::odata_query {
namespace {

Result<std::vector<Transformation>> apply(std::string_view text, ParseLimits limits = {}) {
  ir::ExprArena arena;
  auto parsed = parse_query_option(arena, text, limits, QueryOptionKind::apply);
  if (!parsed) return std::unexpected(parsed.error());
  return std::get<std::vector<Transformation>>(std::move(*parsed));
}

TEST(ParseApply, ReadsSequencesOfTransformations) {
  auto filters = apply("filter(Price gt 5)/FILTER(Price lt 9)");
  ASSERT_TRUE(filters.has_value()) << filters.error().message;
  EXPECT_EQ(filters->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<FilterTransform>((*filters)[1].body));

  EXPECT_EQ(apply("identity/filter(true)")->size(), 1u);
  EXPECT_EQ(apply("identity")->size(), 0u);

  auto ranges = apply("top(3)/skip(1)/orderby(Name desc)");
  ASSERT_TRUE(ranges.has_value());
  EXPECT_EQ(std::get<TopTransform>((*ranges)[0].body).argument, (RawRange{4, 5}));
  EXPECT_EQ(std::get<SkipTransform>((*ranges)[1].body).argument, (RawRange{12, 13}));
  EXPECT_EQ(std::get<OrderByTransform>((*ranges)[2].body).argument, (RawRange{23, 32}));
  EXPECT_EQ(apply("top( )")->size(), 1u);
}

TEST(ParseApply, ReadsAggregationAndGrouping) {
  auto aggregate = apply("aggregate(Amount WITH Sum AS Total, $COUNT as N, Amount with VorelData.concatDistinct as Names)");
  ASSERT_TRUE(aggregate.has_value()) << aggregate.error().message;
  const auto& items = std::get<AggregateTransform>((*aggregate)[0].body).items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].alias, "Total");
  EXPECT_EQ(items[0].method, AggregateMethod::sum);
  EXPECT_FALSE(items[1].has_value);
  EXPECT_EQ(items[2].method, AggregateMethod::concat_distinct);

  auto grouping = apply("groupby((Country/Name, Region, rollup($all, A, B)), aggregate(Amount with average as Avg))");
  ASSERT_TRUE(grouping.has_value()) << grouping.error().message;
  const auto& group = std::get<Grouping>((*grouping)[0].body);
  ASSERT_EQ(group.properties.size(), 2u);
  EXPECT_EQ(group.properties[0].path, "Country/Name");
  ASSERT_EQ(group.rollups.size(), 1u);
  EXPECT_TRUE(group.rollups[0].starts_with_all);
  EXPECT_EQ(group.aggregates.size(), 1u);
}

TEST(ParseApply, ReadsHierarchyTransformations) {
  auto descendants = apply("descendants($ROOT/Employees, Hierarchy, ManagerID, filter(ID eq 1)/filter(x), +2, keep start)");
  ASSERT_TRUE(descendants.has_value()) << descendants.error().message;
  const auto& record = std::get<HierarchyFilter>((*descendants)[0].body);
  EXPECT_EQ(record.start_filters.size(), 2u);
  EXPECT_EQ(record.max_distance, 2u);
  EXPECT_TRUE(record.keep_start);
  EXPECT_EQ(record.hierarchy.root_segments, std::vector<std::string>{"Employees"});

  auto traverse = apply("traverse($root/Employees, Hierarchy, ManagerID, PostOrder, Name desc)");
  ASSERT_TRUE(traverse.has_value()) << traverse.error().message;
  const auto& walk = std::get<Traverse>((*traverse)[0].body);
  EXPECT_EQ(walk.order, TraverseOrder::postorder);
  EXPECT_EQ(walk.sort, (RawRange{59, 68}));
}

struct BadApply {
  std::string_view text;
  QueryParseErrorKind kind;
  std::string_view message;
};

const BadApply bad_applies[] = {
    {"filter (Price gt 5)", QueryParseErrorKind::syntax, "expected `(`, found `(`"},
    {"top()", QueryParseErrorKind::syntax, "`top` needs an argument"},
    {"TOP()", QueryParseErrorKind::syntax, "`top` needs an argument"},
    {"top(1", QueryParseErrorKind::syntax, "unbalanced parentheses"},
    {"pivot(x)", QueryParseErrorKind::syntax, "unknown transformation `pivot`"},
    {"concat(A,B)/filter(x eq 1)", QueryParseErrorKind::not_supported,
     "the transformation `concat` is not supported"},
    {"concat(A,B)/filter(x eq )", QueryParseErrorKind::syntax, "expected an expression, found `)`"},
    {"Default.MyTransform(1)", QueryParseErrorKind::not_supported,
     "the custom transformation `Default.MyTransform` is not supported"},
    {"aggregate(Amount with count as N)", QueryParseErrorKind::syntax,
     "unknown aggregation method `count`; expected sum, min, max, average or countdistinct"},
    {"aggregate(Amount with sum)", QueryParseErrorKind::syntax, "expected `as` and an alias, found `)`"},
    {"aggregate(Amount as Total, X with sum as Y)", QueryParseErrorKind::not_supported,
     "custom aggregates are not supported; use `with` and a standard method"},
    // A note that is a sentence of its own is given as it is, never with a second verb appended.
    {"groupby((Country), filter(true))", QueryParseErrorKind::not_supported,
     "`filter` as the second argument of groupby is not supported; only `aggregate`"},
    {"aggregate(Amount with sum as Total from Region)", QueryParseErrorKind::not_supported,
     "`from` in an aggregation is not supported"},
    {"descendants(Sales, H, P, filter(true), 1)", QueryParseErrorKind::not_supported,
     "the hierarchy nodes must be `$root/<the entity set>`"},
    {"groupby((rollup(Region, $all)))", QueryParseErrorKind::syntax, "`$all` can only be the first parameter of rollup"},
    {"groupby((Country), top(1))", QueryParseErrorKind::syntax, "expected `aggregate(`, found `top`"},
    {"groupby(Country)", QueryParseErrorKind::syntax,
     "expected `(` opening the grouping properties, found `Country`"},
    {"descendants($root/E, H, P, filter(true), 0)", QueryParseErrorKind::syntax,
     "the maximum distance must be an integer of at least 1"},
    {"descendants($root/E, H, P, filter(true), keep)", QueryParseErrorKind::syntax,
     "expected `start` after `keep`, found `)`"},
    {"traverse($root/E, H, P, preorder,)", QueryParseErrorKind::syntax, "expected a sort expression, found `)`"},
    {"filter(VorelData.count(Orders) gt 1)", QueryParseErrorKind::not_supported,
     "related aggregates require a compute expression and cannot nest in aggregates or lambdas"},
};

TEST(ParseApply, RejectsBadSequences) {
  for (const auto& [text, kind, message] : bad_applies) {
    SCOPED_TRACE(text);
    auto parsed = apply(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind, kind);
    EXPECT_EQ(parsed.error().message, message);
  }
}

TEST(ParseApply, CountsTransformationsAgainstTheNestingLimit) {
  ParseLimits limits;
  limits.max_depth = 3;
  EXPECT_TRUE(apply("identity/filter(a)/filter(b)/filter(c)", limits).has_value());
  auto too_long = apply("filter(a)/filter(b)/filter(c)/identity", limits);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().message, "$apply has more than 3 transformations in a sequence");
  EXPECT_EQ(too_long.error().kind, QueryParseErrorKind::nesting);
}

TEST(ParseCompute, ReadsItemsWithRelatedAggregates) {
  ir::ExprArena arena;
  auto parsed = parse_query_option(arena, "Price mul Qty AS Total, VorelData.sum(Orders, Amount, Amount gt 1) as S",
                                   {}, QueryOptionKind::compute);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  const auto& items = std::get<std::vector<ComputeItem>>(*parsed);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "Total");
  EXPECT_TRUE(items[0].related_aggregates.empty());
  ASSERT_EQ(items[1].related_aggregates.size(), 1u);
  const auto& related = items[1].related_aggregates[0];
  EXPECT_EQ(related.navigation, "Orders");
  EXPECT_TRUE(related.value && related.predicate);
  EXPECT_EQ(related.placeholder, items[1].expr);

  auto bad_name = parse_query_option(arena, "Price mul Qty as 1", {}, QueryOptionKind::compute);
  ASSERT_FALSE(bad_name.has_value());
  EXPECT_EQ(bad_name.error().message, "expected a calculated property name, found `1`");
  auto no_value = parse_query_option(arena, "VorelData.sum(Orders) as S", {}, QueryOptionKind::compute);
  ASSERT_FALSE(no_value.has_value());
  EXPECT_EQ(no_value.error().message, "expected `,` and a child value expression, found `)`");

  auto in_apply = parse_query_option(arena, "compute(VorelData.count(Orders) as N)/filter(N gt 2)", {},
                                     QueryOptionKind::apply);
  ASSERT_TRUE(in_apply.has_value()) << in_apply.error().message;
  const auto& records = std::get<std::vector<Transformation>>(*in_apply);
  EXPECT_EQ(std::get<ComputeTransform>(records[0].body).items[0].related_aggregates.size(), 1u);
}

}  // namespace
}  // namespace vorel::odata_query
