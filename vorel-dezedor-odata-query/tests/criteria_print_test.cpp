#include <vorel/odata_query/criteria_printer.hpp>

#include <map>

#include <gtest/gtest.h>

#include <vorel/ir/expr_arena.hpp>
#include <vorel/odata_query/parse.hpp>

namespace vorel::odata_query {
namespace {

using ir::ScalarKind;

// People(Name string, Born date, Age int64, Id int64, Score double, Took duration, Photo binary,
// Ref guid, Seen date-time-offset, At time of day) with Orders -> Orders(Id) and Customer ->
// Customers(Id, Country string); Nameless has no key.
class TestResolver final : public CriteriaResolver {
 public:
  std::optional<ir::ScalarType> property_type(std::string_view set, std::string_view property) const override {
    ++lookups;
    const auto it = types.find({std::string(set), std::string(property)});
    if (it == types.end()) return std::nullopt;
    return ir::ScalarType::of(it->second);
  }
  std::optional<std::string> navigation_target(std::string_view set, std::string_view navigation) const override {
    const auto it = targets.find({std::string(set), std::string(navigation)});
    if (it == targets.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> key_property(std::string_view set) const override {
    if (set == "Nameless" || set.empty()) return std::nullopt;
    return "Id";
  }

  std::map<std::pair<std::string, std::string>, ScalarKind> types{
      {{"People", "Name"}, ScalarKind::string},        {{"People", "Born"}, ScalarKind::date},
      {{"People", "Age"}, ScalarKind::int64},          {{"People", "Id"}, ScalarKind::int64},
      {{"People", "Score"}, ScalarKind::double_},      {{"People", "Took"}, ScalarKind::duration},
      {{"People", "Photo"}, ScalarKind::binary},       {{"People", "Ref"}, ScalarKind::guid},
      {{"People", "Seen"}, ScalarKind::date_time_offset}, {{"People", "At"}, ScalarKind::time_of_day},
      {{"Orders", "Total"}, ScalarKind::decimal},      {{"Customers", "Country"}, ScalarKind::string},
  };
  std::map<std::pair<std::string, std::string>, std::string> targets{
      {{"People", "Orders"}, "Orders"}, {{"Orders", "Lines"}, "Lines"},
      {{"People", "Customer"}, "Customers"}, {{"People", "Odd"}, "Nameless"}};
  mutable int lookups = 0;
};

CriteriaNode decode(std::string_view text) {
  auto json = platform::parse_json(text);
  EXPECT_TRUE(json.has_value()) << text;
  auto node = decode_criteria(json.value_or(platform::Json()));
  EXPECT_TRUE(node.has_value()) << text << ": " << (node ? "" : node.error().message);
  return node ? std::move(*node) : CriteriaNode{.op = CriteriaOp::and_, .body = CriteriaList{}};
}

CriteriaPrinter print(const TestResolver& resolver, std::string_view criteria) {
  CriteriaPrinter printer(resolver);
  print_criteria(printer, decode(criteria), CriteriaPrintContext{.entity_set = "People"}, false);
  return printer;
}

struct Printed {
  std::string_view criteria;
  std::string_view text;
};

constexpr Printed printed_cases[] = {
    {R"({"op":"eq","field":"Name","value":"O'Hara"})", "$it/Name%20eq%20'O''Hara'"},
    {R"({"op":"eq","field":"Born","value":"2020-01-01"})", "$it/Born%20eq%202020-01-01"},
    {R"({"op":"eq","field":"Unknown","value":"2020-01-01"})", "$it/Unknown%20eq%20'2020-01-01'"},
    {R"({"op":"eq","field":"Name","value":""})", "$it/Name%20eq%20''"},
    {R"({"op":"ge","field":"Age","value":"42"})", "$it/Age%20ge%2042"},
    {R"({"op":"ge","field":"Age","value":"4 2"})", "$it/Age%20ge%20'4%202'"},
    {R"({"op":"lt","field":"Score","value":"1e+300"})", "$it/Score%20lt%201e%2B300"},
    {R"({"op":"lt","field":"Score","value":"-INF"})", "$it/Score%20lt%20-INF"},
    {R"({"op":"ne","field":"Score","value":"NaN"})", "$it/Score%20ne%20NaN"},
    {R"({"op":"ne","field":"Score","value":"nan"})", "$it/Score%20ne%20'nan'"},
    {R"({"op":"eq","field":"Took","value":"PT1.5S"})", "$it/Took%20eq%20duration'PT1.5S'"},
    {R"({"op":"eq","field":"Took","value":"P 1D"})", "$it/Took%20eq%20'P%201D'"},
    {R"({"op":"eq","field":"Photo","value":"AQID"})", "$it/Photo%20eq%20binary'AQID'"},
    {R"({"op":"eq","field":"Photo","value":""})", "$it/Photo%20eq%20''"},
    {R"({"op":"eq","field":"Ref","value":"01234567-89ab-cdef-0123-456789abcdef"})",
     "$it/Ref%20eq%2001234567-89ab-cdef-0123-456789abcdef"},
    {R"({"op":"eq","field":"Seen","value":"2024-01-31T10:20Z"})", "$it/Seen%20eq%202024-01-31T10:20Z"},
    {R"({"op":"eq","field":"At","value":"10:20:30"})", "$it/At%20eq%2010:20:30"},
    {R"({"op":"eq","field":"Age","value":1.50})", "$it/Age%20eq%201.50"},
    {R"({"op":"eq","field":"Age","value":null})", "$it/Age%20eq%20null"},
    {R"({"op":"eq","field":"Age","other":"Id"})", "$it/Age%20eq%20$it/Id"},
    {R"({"op":"and","args":[]})", "true"},
    {R"({"op":"or","args":[]})", "false"},
    {R"({"op":"or","args":[{"op":"blank","field":"Name"}]})", "($it/Name%20eq%20null%20or%20$it/Name%20eq%20'')"},
    {R"({"op":"and","args":[{"op":"or","args":[{"op":"eq","field":"Age","value":1},{"op":"eq","field":"Age","value":2}]},{"op":"eq","field":"Id","value":3}]})",
     "($it/Age%20eq%201%20or%20$it/Age%20eq%202)%20and%20$it/Id%20eq%203"},
    {R"({"op":"not","arg":{"op":"and","args":[{"op":"eq","field":"Age","value":1},{"op":"eq","field":"Id","value":2}]}})",
     "not%20($it/Age%20eq%201%20and%20$it/Id%20eq%202)"},
    {R"({"op":"between","field":"Age","gt":1,"le":9})", "($it/Age%20gt%201%20and%20$it/Age%20le%209)"},
    {R"({"op":"between","field":"Age","ge":"1","lt":"9"})", "($it/Age%20ge%201%20and%20$it/Age%20lt%209)"},
    {R"({"op":"in","field":"Id","values":[1,2]})", "$it/Id%20in%20(1,2)"},
    {R"({"op":"in","field":"Id","values":[]})", "$it/Id%20in%20()"},
    {R"({"op":"contains","field":"Name","value":5})", "contains($it/Name,5)"},
    {R"({"op":"endswith","field":"Age","value":"5"})", "endswith($it/Age,'5')"},
    {R"({"op":"startswith","field":"Name","other":"Id"})", "startswith($it/Name,$it/Id)"},
    {R"({"op":"like","field":"Name","pattern":"a%"})", "VorelData.like(Property=$it/Name,Pattern='a%25')"},
    {R"({"op":"like","field":"Name","pattern":5})", "VorelData.like(Property=$it/Name,Pattern=5)"},
    {R"({"op":"any","field":"Orders","where":{"op":"all","field":"Lines","where":{"op":"eq","field":"Qty","value":1}}})",
     "$it/Orders/any(x0:x0/Lines/all(x1:x1/Qty%20eq%201))"},
    {R"({"op":"any","field":"Orders","where":{"op":"eq","field":"Total","value":"1.5"}})",
     "$it/Orders/any(x0:x0/Total%20eq%201.5)"},
    {R"({"op":"via","field":"Customer","where":{"op":"eq","field":"Country","value":"NL"}})",
     "$it/Customer/Country%20eq%20'NL'"},
    {R"({"op":"and","args":[{"op":"via","field":"Customer","where":{"op":"or","args":[{"op":"blank","field":"Country"},{"op":"eq","field":"Country","value":"NL"}]}},{"op":"eq","field":"Id","value":1}]})",
     "(($it/Customer/Country%20eq%20null%20or%20$it/Customer/Country%20eq%20'')%20or%20$it/Customer/Country%20eq%20'NL')%20and%20$it/Id%20eq%201"},
    {R"({"op":"via","field":"Customer","where":{"op":"and","args":[]}})",
     "($it/Customer/Id%20eq%20null%20or%20$it/Customer/Id%20ne%20null)"},
    {R"({"op":"via","field":"Odd","where":{"op":"not","arg":{"op":"and","args":[]}}})",
     "($it/Odd/_%20eq%20null%20and%20$it/Odd/_%20ne%20null)"},
};

TEST(PrintCriteria, WritesEncodedFilterText) {
  const TestResolver resolver;
  for (const auto& [criteria, text] : printed_cases) {
    SCOPED_TRACE(criteria);
    EXPECT_EQ(print(resolver, criteria).text, text);
  }
}

TEST(PrintCriteria, PrintedTextParsesAsAFilter) {
  const TestResolver resolver;
  for (const auto& [criteria, text] : printed_cases) {
    SCOPED_TRACE(criteria);
    auto parsed = parse_filter(print(resolver, criteria).text, ParseLimits{});
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message);
  }
}

TEST(PrintCriteria, AsksForEachPrintedFieldOnce) {
  const TestResolver resolver;
  (void)print(resolver, R"({"op":"and","args":[{"op":"between","field":"Age","ge":1,"le":2},{"op":"eq","field":"Id","other":"Age"}]})");
  EXPECT_EQ(resolver.lookups, 3);
}

struct Traced {
  std::string_view piece;  // the first occurrence of this text is the span
  std::optional<std::string_view> pointer;
};

TEST(PointerForSpan, FindsTheInnermostMember) {
  const TestResolver resolver;
  const auto printer = print(resolver, R"({"op":"and","args":[
      {"op":"eq","field":"Name","value":"a"},
      {"op":"in","field":"Id","values":[7,8]},
      {"op":"any","field":"Orders","where":{"op":"between","field":"Total","ge":1,"lt":5}}]})");
  ASSERT_EQ(printer.text,
            "$it/Name%20eq%20'a'%20and%20$it/Id%20in%20(7,8)%20and%20"
            "$it/Orders/any(x0:(x0/Total%20ge%201%20and%20x0/Total%20lt%205))");
  const Traced cases[] = {
      {"$it/Name", "/args/0/field"},
      {"'a'", "/args/0/value"},
      {"%20and%20", ""},
      {"8", "/args/1/values/1"},
      {"in%20(", "/args/1"},
      {"$it/Orders", "/args/2/field"},
      {"x0:", "/args/2"},
      {"x0/Total", "/args/2/where/field"},
      {"5", "/args/2/where/lt"},
      {"(x0/", "/args/2/where"},
  };
  for (const auto& [piece, pointer] : cases) {
    SCOPED_TRACE(piece);
    const std::size_t start = printer.text.find(piece);
    ASSERT_NE(start, std::string::npos);
    const auto found = pointer_for_span(printer.map, start, start + piece.size());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, *pointer);
  }
  EXPECT_EQ(pointer_for_span(printer.map, 0, printer.text.size() + 1), std::nullopt);
  EXPECT_EQ(pointer_for_span(CriteriaSourceMap{}, 0, 0), std::nullopt);
  // An empty span at a boundary belongs to the record that closes last there: the deeper one.
  EXPECT_EQ(pointer_for_span(printer.map, 0, 0), "/args/0/field");
}

TEST(CriteriaConstant, FoldsAndOrNot) {
  const struct {
    std::string_view criteria;
    CriteriaConstant expected;
  } cases[] = {
      {R"({"op":"and","args":[]})", CriteriaConstant::always_true},
      {R"({"op":"or","args":[]})", CriteriaConstant::always_false},
      {R"({"op":"and","args":[{"op":"and","args":[]},{"op":"or","args":[]}]})", CriteriaConstant::always_false},
      {R"({"op":"or","args":[{"op":"or","args":[]},{"op":"and","args":[]}]})", CriteriaConstant::always_true},
      {R"({"op":"not","arg":{"op":"or","args":[]}})", CriteriaConstant::always_true},
      {R"({"op":"or","args":[{"op":"and","args":[]},{"op":"blank","field":"A"}]})", CriteriaConstant::not_constant},
      {R"({"op":"not","arg":{"op":"blank","field":"A"}})", CriteriaConstant::not_constant},
  };
  for (const auto& [criteria, expected] : cases) {
    SCOPED_TRACE(criteria);
    EXPECT_EQ(criteria_constant(decode(criteria)), expected);
  }
}

}  // namespace
}  // namespace vorel::odata_query
