#include <vorel/odata/entity_tag.hpp>

#include <gtest/gtest.h>

#include <vorel/ir/decimal.hpp>
#include <vorel/odata/resource_url.hpp>

namespace vorel::odata {
namespace {

ir::Value decimal(std::string_view text) { return ir::Value::decimal(*ir::decimal_from_str(text)); }

TEST(EntityTag, WritesWeakTagsWithUnambiguousParts) {
  struct Case { std::vector<ir::Value> values; std::string_view tag; };
  const Case cases[] = {
      {{ir::Value::int64(42)}, R"(W/"42")"},
      {{ir::Value::null(), ir::Value::string("a,b")}, R"(W/"!~a%2Cb")"},
      {{ir::Value::null(), ir::Value::string("a~b")}, R"(W/"!~a%7Eb")"},
      {{decimal("10.250")}, R"(W/"10.25")"},
      {{decimal("2.000")}, R"(W/"2")"},
      {{decimal("7")}, R"(W/"7")"},
      {{ir::Value::string("n\xC3\xA9")}, R"(W/"n%C3%A9")"},
      {{ir::Value::binary(ir::SharedText("ab"))}, R"(W/"YWI")"},
      {{ir::Value::int64(-5), ir::Value::boolean(true)}, R"(W/"-5~true")"},
  };
  for (const auto& [values, tag] : cases) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(entity_tag_text(values), tag);
  }
}

TEST(EntityTag, ParsesHeaderValues) {
  EXPECT_EQ(parse_entity_tags(" * ").kind, EntityTags::Kind::any);
  auto list = parse_entity_tags(R"(W/"41", "42" ,W/"")");
  ASSERT_EQ(list.kind, EntityTags::Kind::list);
  EXPECT_EQ(list.tags, (std::vector<std::string>{"41", "42", ""}));
  for (std::string_view bad : {"W/", R"("42" x)", R"("42)", "", "42", R"("1",)"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_entity_tags(bad).kind, EntityTags::Kind::invalid);
  }
}

TEST(EntityTag, AnswersAMatchingConditionalReadWith304) {
  const ResponseHeaders headers = {{"Content-Type", "application/json"}, {"ETag", R"(W/"42")"}};
  struct Case { std::string_view if_none_match; bool replaced; };
  const Case cases[] = {{"*", true},        {R"("42")", true},  {R"(W/"42")", true},
                        {R"(W/"41", W/"42")", true}, {R"(W/"41")", false}, {"W/", false}};
  for (const auto& [value, replaced] : cases) {
    SCOPED_TRACE(value);
    EngineRequest request;
    request.if_none_match = std::string(value);
    auto answer = apply_if_none_match(request, 200, headers);
    ASSERT_EQ(answer.has_value(), replaced);
    if (!replaced) continue;
    EXPECT_EQ(answer->status, 304);
    EXPECT_TRUE(answer->body.empty());
    ASSERT_EQ(answer->headers.size(), 2u);
    EXPECT_EQ(answer->headers[0].first, "ETag");
    EXPECT_EQ(answer->headers[0].second, R"(W/"42")");
    EXPECT_EQ(answer->headers[1].second, "4.01");
  }
  EngineRequest request;
  request.if_none_match = "*";
  EXPECT_FALSE(apply_if_none_match(request, 200, {{"Content-Type", "x"}}).has_value());
  EXPECT_FALSE(apply_if_none_match(request, 404, headers).has_value());
  request.odata_max_version = " 4.0 ";
  EXPECT_EQ(apply_if_none_match(request, 200, headers)->headers[1].second, "4.0");
}

TEST(ResourceUrl, WritesCanonicalEntityUrls) {
  const auto int64 = catalog::EdmType::of(catalog::EdmKind::int64);
  const auto text = catalog::EdmType::of(catalog::EdmKind::string);
  const ir::Value forty_two = ir::Value::int64(42);
  const ir::Value three = ir::Value::int64(3);
  const ir::Value awkward = ir::Value::string("a/b c");
  const ir::Value oneil = ir::Value::string("O'Neil");
  const ir::Value yes = ir::Value::boolean(true);
  const ir::Value none;
  struct Case { std::vector<KeyValueRef> keys; std::string_view url; };
  const Case cases[] = {
      {{{"ID", &forty_two, &int64}}, "R/Orders(42)"},
      {{{"OrderID", &forty_two, &int64}, {"LineNo", &three, &int64}}, "R/Orders(OrderID=42,LineNo=3)"},
      {{{"ID", &awkward, &text}}, "R/Orders('a%2Fb%20c')"},
      {{{"ID", &oneil, &text}}, "R/Orders('O''Neil')"},
      {{{"ID", &yes, nullptr}}, "R/Orders(true)"},
      {{{"ID", &none, nullptr}}, "R/Orders(null)"},
  };
  for (const auto& [keys, url] : cases) {
    SCOPED_TRACE(url);
    auto written = entity_url("R", "Orders", keys);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, url);
  }
}

}  // namespace
}  // namespace vorel::odata
