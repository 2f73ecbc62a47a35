#include <vorel/odata_query/criteria.hpp>

#include <gtest/gtest.h>

namespace vorel::odata_query {
namespace {

platform::Json json(std::string_view text) {
  auto parsed = platform::parse_json(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(platform::Json());
}

struct BadCriteria {
  std::string_view json;
  std::string_view pointer;
  std::string_view message;
};

constexpr BadCriteria bad_criteria[] = {
    {R"([1])", "", "a criteria node is an object with an `op`"},
    {R"({"field":"Name"})", "", "the criteria node has no `op`"},
    {R"({"op":3})", "/op", "`op` is a string"},
    {R"({"op":"EQ","field":"Name","value":1})", "/op", "unknown op `EQ`"},
    {R"({"op":"not","arg":{"op":"xor"}})", "/arg/op", "unknown op `xor`"},
    {R"({"op":"or"})", "", "`or` needs `args`"},
    {R"({"op":"and","args":{}})", "/args", "`args` is a list of criteria"},
    {R"({"op":"and","args":[{"op":"blank","field":"A"},{"op":"eq"}]})", "/args/1", "`eq` needs `field`"},
    {R"({"op":"not"})", "", "`not` needs `arg`"},
    // Members are checked in byte order before the field is looked at.
    {R"({"op":"eq","field":"Customer/Name","value":"x","extra":1})", "/extra", "`eq` has no member `extra`"},
    {R"({"op":"eq","zz":1,"a/b~":1})", "/a~1b~0", "`eq` has no member `a/b~`"},
    {R"({"op":"eq","field":"Customer/Name","value":"x"})", "/field",
     "`field` is a plain property name; follow a navigation with `via`"},
    {R"({"op":"eq","field":"","value":"x"})", "/field",
     "`field` is a plain property name; follow a navigation with `via`"},
    {R"({"op":"eq","field":"Last Name","value":"x"})", "/field",
     "`field` is a plain property name; follow a navigation with `via`"},
    {R"({"op":"eq","field":"'Name'","value":"x"})", "/field",
     "`field` is a plain property name; follow a navigation with `via`"},
    {R"({"op":"eq","field":" Name","value":"x"})", "/field",
     "`field` is a plain property name; follow a navigation with `via`"},
    {R"({"op":"eq","field":7,"value":"x"})", "/field", "`field` is a string"},
    // A bad field is reported before a bad value.
    {R"({"op":"eq","field":"A.B","value":[1]})", "/field",
     "`field` is a plain property name; follow a navigation with `via`"},
    {R"({"op":"eq","field":"Name","value":[1]})", "/value", "expected a literal: a string, a number, a boolean or null"},
    {R"({"op":"eq","field":"Name","value":1,"other":"B"})", "", "`eq` takes `value` or `other`, not both"},
    {R"({"op":"contains","field":"Name"})", "", "`contains` needs `value` or `other`"},
    {R"({"op":"ne","field":"Name","other":"a/b"})", "/other",
     "`other` is a plain property name; follow a navigation with `via`"},
    {R"({"op":"ne","field":"Name","other":false})", "/other", "`other` is a string"},
    {R"({"op":"between","field":"Age","ge":1,"gt":2,"le":9})", "", "`between` takes `ge` or `gt` for its lower end, not both"},
    {R"({"op":"between","field":"Age","ge":1})", "", "`between` needs `le` or `lt`"},
    {R"({"op":"between","field":"Age","le":1})", "", "`between` needs `ge` or `gt`"},
    {R"({"op":"between","field":"Age","ge":1,"le":2,"lt":3})", "", "`between` takes `le` or `lt` for its upper end, not both"},
    {R"({"op":"between","field":"Age","gt":{},"le":2})", "/gt", "expected a literal: a string, a number, a boolean or null"},
    {R"({"op":"in","field":"Id"})", "", "`in` needs `values`"},
    {R"({"op":"in","field":"Id","values":1})", "/values", "`values` is a list of literals"},
    {R"({"op":"in","field":"Id","values":[1,{}]})", "/values/1", "expected a literal: a string, a number, a boolean or null"},
    {R"({"op":"like","field":"Name"})", "", "`like` needs `pattern`"},
    {R"({"op":"like","field":"Name","pattern":[]})", "/pattern", "expected a literal: a string, a number, a boolean or null"},
    {R"({"op":"blank"})", "", "`blank` needs `field`"},
    {R"({"op":"any","field":"Orders"})", "", "`any` needs `where`"},
    {R"({"op":"via","field":"Customer","where":{"op":"eq","field":"Country","value":"NL","x":1}})", "/where/x",
     "`eq` has no member `x`"},
    {R"({"op":"or","args":[{"op":"and","args":[]},{"op":"all","field":"L","where":{"op":"in","field":"I","values":[null,[]]}}]})",
     "/args/1/where/values/1", "expected a literal: a string, a number, a boolean or null"},
};

TEST(DecodeCriteria, ReportsTheFirstFaultWithItsPointer) {
  for (const auto& [text, pointer, message] : bad_criteria) {
    SCOPED_TRACE(text);
    auto decoded = decode_criteria(json(text));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().pointer, pointer);
    EXPECT_EQ(decoded.error().message, message);
  }
}

TEST(DecodeCriteria, ExtendsTheCallersPointer) {
  auto decoded = decode_criteria(json(R"({"op":"not","arg":{"op":"eq"}})"), "/criteria");
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().pointer, "/criteria/arg");
}

TEST(DecodeCriteria, BuildsTheTreeOfEachShape) {
  auto decoded = decode_criteria(json(R"({"args":[
      {"op":"eq","field":"Price","value":1.50},
      {"op":"ne","field":"A","other":"B"},
      {"op":"between","field":"Age","gt":1e3,"le":"9"},
      {"op":"in","field":"Id","values":[null,true,"x"]},
      {"op":"like","field":"Name","pattern":5},
      {"op":"blank","field":"Note"},
      {"op":"not","arg":{"op":"and","args":[]}},
      {"op":"via","field":"Customer","where":{"op":"startswith","field":"Name","value":"A"}}],"op":"or"})"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().pointer << ": " << decoded.error().message;
  EXPECT_EQ(decoded->op, CriteriaOp::or_);
  const auto& args = std::get<CriteriaList>(decoded->body).args;
  ASSERT_EQ(args.size(), 8u);

  const auto& eq = std::get<CriteriaComparison>(args[0].body);
  EXPECT_EQ(eq.field, "Price");
  EXPECT_EQ(std::get<CriteriaLiteral>(eq.operand), (CriteriaLiteral{.kind = CriteriaLiteral::Kind::number, .text = "1.50"}));

  EXPECT_EQ(args[1].op, CriteriaOp::ne);
  EXPECT_EQ(std::get<CriteriaOther>(std::get<CriteriaComparison>(args[1].body).operand).name, "B");

  const auto& range = std::get<CriteriaRange>(args[2].body);
  EXPECT_TRUE(range.lower_exclusive);
  EXPECT_FALSE(range.upper_exclusive);
  EXPECT_EQ(range.lower.text, "1e3");
  EXPECT_EQ(range.upper, (CriteriaLiteral{.kind = CriteriaLiteral::Kind::string, .text = "9"}));

  const auto& in = std::get<CriteriaMembership>(args[3].body);
  ASSERT_EQ(in.values.size(), 3u);
  EXPECT_EQ(in.values[0].kind, CriteriaLiteral::Kind::null);
  EXPECT_EQ(in.values[1], (CriteriaLiteral{.kind = CriteriaLiteral::Kind::boolean, .boolean = true}));
  EXPECT_EQ(in.values[2].text, "x");

  EXPECT_EQ(std::get<CriteriaPattern>(args[4].body).pattern.text, "5");
  EXPECT_EQ(std::get<CriteriaBlank>(args[5].body).field, "Note");

  const auto& negated = *std::get<CriteriaNot>(args[6].body).arg;
  EXPECT_EQ(negated.op, CriteriaOp::and_);
  EXPECT_TRUE(std::get<CriteriaList>(negated.body).args.empty());

  const auto& via = std::get<CriteriaNavigation>(args[7].body);
  EXPECT_EQ(args[7].op, CriteriaOp::via);
  EXPECT_EQ(via.navigation, "Customer");
  EXPECT_EQ(via.where->op, CriteriaOp::startswith);
}

TEST(CriteriaOperators, TableIsInOrderAndFoundByExactName) {
  const auto table = criteria_operators();
  ASSERT_EQ(table.size(), 19u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(table[i].op), i);
    EXPECT_EQ(find_criteria_operator(table[i].name), &table[i]);
  }
  EXPECT_EQ(find_criteria_operator("like")->odata_name, "VorelData.like");
  EXPECT_EQ(find_criteria_operator("via")->group, CriteriaGroup::navigation);
  EXPECT_EQ(find_criteria_operator("Eq"), nullptr);
}

TEST(PushPathSegment, EscapesTildeBeforeSlash) {
  std::string pointer = "/a";
  push_path_segment(pointer, "~1/");
  EXPECT_EQ(pointer, "/a/~01~1");
}

}  // namespace
}  // namespace vorel::odata_query
