#include <vorel/odata/page_token.hpp>

#include <gtest/gtest.h>

#include <vorel/catalog/base64url.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/odata/json_values.hpp>

#include "test_catalog.hpp"

namespace vorel::odata {
namespace {

using testing::property;

const catalog::ServiceCatalog& paging_catalog() {
  static const catalog::ServiceCatalog resolved = [] {
    auto plain = testing::keyed_set("Orders", {property("ID", catalog::EdmKind::int64)});
    auto ordered = testing::keyed_set("Events", {property("Seq", catalog::EdmKind::int64)});
    ordered.keyset_ordering = ir::SharedText("Seq");
    auto result = catalog::ServiceCatalog::resolve(catalog::ServiceCatalog().with_set(std::move(plain)).with_set(std::move(ordered)));
    return std::move(*result);
  }();
  return resolved;
}

PageBinding binding_of(std::string_view path, std::string_view query) {
  return page_binding(path, raw_query_parameters(query));
}

std::string decoded(const std::string& token) { return *decode_page_token(token); }

TEST(PageToken, WritesTheThreeFormsBeforeTheirHash) {
  const PageBinding binding = binding_of("/Orders", "$top=25&$filter=ID%20gt%201");
  EXPECT_EQ(binding.text, "Orders?$filter=ID%20gt%201");
  EXPECT_TRUE(decoded(offset_page_token(binding, 10, 15)).starts_with("1.10.15."));
  EXPECT_TRUE(decoded(offset_page_token(binding, 10, std::nullopt)).starts_with("1.10.-."));
  EXPECT_TRUE(decoded(keyset_column_page_token(binding, 1234, std::nullopt)).starts_with("2.1234.-."));
  const std::vector<ir::Value> cursor = {ir::Value::string("ab"), ir::Value::int64(7)};
  const std::string form3 = decoded(cursor_page_token(binding, cursor, std::nullopt));
  ASSERT_TRUE(form3.starts_with("3.-."));
  EXPECT_TRUE(form3.ends_with(".4:'ab'1:7")) << form3;
  EXPECT_EQ(form3.size(), std::string_view("3.-.").size() + 16 + std::string_view(".4:'ab'1:7").size());
}

TEST(PageToken, ReadsItsOwnTokensBackIntoOptions) {
  const PageBinding binding = binding_of("Orders", "$filter=ID%20gt%201");
  RequestOptions options;
  options.skiptoken = offset_page_token(binding, 20, 5);
  ASSERT_TRUE(apply_page_token(paging_catalog(), "Orders", binding, options).has_value());
  EXPECT_EQ(options.skip, 20u);
  EXPECT_EQ(options.top, 5u);
  EXPECT_FALSE(options.skiptoken.has_value());

  const std::vector<ir::Value> cursor = {ir::Value::string("a.b:c"), ir::Value::int64(-7)};
  RequestOptions seek;
  seek.skiptoken = cursor_page_token(binding, cursor, std::nullopt);
  ASSERT_TRUE(apply_page_token(paging_catalog(), "Orders", binding, seek).has_value());
  ASSERT_TRUE(seek.values.has_value());
  EXPECT_EQ(*seek.values, cursor);
  EXPECT_FALSE(seek.top.has_value());
  EXPECT_FALSE(seek.skip.has_value());
}

TEST(PageToken, TurnsAKeysetColumnTokenIntoAConditionInTheSortDirection) {
  struct Case { std::optional<std::string> filter; std::optional<std::string> orderby; std::string_view expected; };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "Seq%20gt%2040"},
      {"Seq%20ne%203", std::nullopt, "(Seq%20ne%203)%20and%20Seq%20gt%2040"},
      {std::nullopt, "Seq%20desc", "Seq%20lt%2040"},
      {std::nullopt, "Seq%20DESC", "Seq%20lt%2040"},
      {std::nullopt, "Seq%20asc", "Seq%20gt%2040"},
  };
  for (const auto& [filter, orderby, expected] : cases) {
    SCOPED_TRACE(expected);
    const PageBinding binding = binding_of("Events", "");
    RequestOptions options;
    options.filter = filter;
    options.orderby = orderby;
    options.skiptoken = keyset_column_page_token(binding, 40, 3);
    ASSERT_TRUE(apply_page_token(paging_catalog(), "Events", binding, options).has_value());
    EXPECT_EQ(options.filter, std::string(expected));
    EXPECT_EQ(options.skip, 0u);
    EXPECT_EQ(options.top, 3u);
  }
}

// Replaces the decoded text of a token and encodes it again.
std::string reencoded(std::string_view text) { return catalog::base64url_encode(text); }

TEST(PageToken, RefusesTokensThatDoNotBelongToTheRequest) {
  const PageBinding binding = binding_of("Orders", "$filter=ID%20gt%201");
  const PageBinding other_query = binding_of("Orders", "$filter=ID%20gt%202");
  const PageBinding other_path = binding_of("Customers", "$filter=ID%20gt%201");
  const std::string good = offset_page_token(binding, 10, std::nullopt);
  std::string tampered = decoded(good);
  tampered[2] = '9';  // the client moves the page by hand: "1.90.-.<hash>"
  std::string cursor = decoded(cursor_page_token(binding, std::vector<ir::Value>{ir::Value::int64(5)}, std::nullopt));
  cursor.back() = '6';  // a changed cursor value
  struct Case { std::string_view label; std::string token; const PageBinding* presented; };
  const Case cases[] = {
      {"issued for another query", good, &other_query},
      {"issued for another path", good, &other_path},
      {"tampered skip", reencoded(tampered), &binding},
      {"tampered cursor", reencoded(cursor), &binding},
      {"padding", good + "=", &binding},
      {"a trailing group of one character", good + "A", &binding},
      {"not base64url", "a+b/", &binding},
      {"a keyset column form on a plain set", keyset_column_page_token(binding, 5, std::nullopt), &binding},
      {"a negative skip", reencoded("1.-5.-.0"), &binding},
      {"empty value text", reencoded("3.-.0.0:"), &binding},
      {"five parts", reencoded("1.1.1.1.1"), &binding},
  };
  for (const auto& [label, token, presented] : cases) {
    SCOPED_TRACE(label);
    RequestOptions options;
    options.skiptoken = token;
    auto applied = apply_page_token(paging_catalog(), "Orders", *presented, options);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().status, 400);
    EXPECT_EQ(applied.error().message, "$skiptoken is not valid for this request");
    EXPECT_EQ(applied.error().target(), "$skiptoken");
    EXPECT_FALSE(options.skip.has_value());
    EXPECT_FALSE(options.values.has_value());
  }
}

TEST(PageToken, RefusesOtherFormsOnAKeysetColumnSetAndSkipOrTopBesideAToken) {
  const PageBinding binding = binding_of("Events", "");
  RequestOptions options;
  options.skiptoken = offset_page_token(binding, 10, std::nullopt);
  auto applied = apply_page_token(paging_catalog(), "Events", binding, options);
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().message, "this set requires a keyset $skiptoken");
  EXPECT_FALSE(applied.error().target().has_value());

  RequestOptions both;
  both.skiptoken = "anything";
  both.top = 10;
  applied = apply_page_token(paging_catalog(), "Orders", binding, both);
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().message, "$skiptoken must not be combined with $skip or $top");
}

TEST(PageToken, BuildsNextLinksThatKeepTheOtherOptionsInOrder) {
  const auto parameters = raw_query_parameters("$filter=a&$top=5&$orderby=b&$skiptoken=old");
  EXPECT_EQ(next_page_link("R", "/Orders/", parameters, "TOKEN"), "R/Orders?$filter=a&$orderby=b&$skiptoken=TOKEN");
  EXPECT_EQ(next_page_link("R", "Orders", {}, "T"), "R/Orders?$skiptoken=T");
}

}  // namespace
}  // namespace vorel::odata
