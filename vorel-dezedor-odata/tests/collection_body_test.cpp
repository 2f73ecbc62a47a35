#include <vorel/odata/collection_body.hpp>

#include <gtest/gtest.h>

namespace vorel::odata {
namespace {

using catalog::EdmKind;
using catalog::EdmType;

// Hands out its items in order and counts how many were pulled.
class ListedRows final : public residual::RowStream {
 public:
  explicit ListedRows(std::vector<residual::RowItem> items, std::size_t* pulled) : items_(std::move(items)), pulled_(pulled) {}
  std::optional<residual::RowItem> next() override {
    if (next_ >= items_.size()) return std::nullopt;
    ++*pulled_;
    return items_[next_++];
  }

 private:
  std::vector<residual::RowItem> items_;
  std::size_t next_ = 0;
  std::size_t* pulled_;
};

std::shared_ptr<const ReadShape> orders_shape() {
  auto shape = std::make_shared<ReadShape>();
  shape->set_name = ir::SharedText("Orders");
  shape->columns = {ShapeColumn{catalog::CatalogProperty{.name = ir::SharedText("ID"), .type = EdmType::of(EdmKind::int64)}},
                    ShapeColumn{catalog::CatalogProperty{.name = ir::SharedText("Name"), .type = EdmType::of(EdmKind::string)}}};
  shape->key_columns = {ir::SharedText("ID")};
  return shape;
}

residual::Row order(std::int64_t id, std::string_view name = "n") { return {ir::Value::int64(id), ir::Value::string(name)}; }

residual::Trailer trailer(std::optional<std::uint64_t> count) { return residual::Trailer{count, {}, {}}; }

struct Streamed {
  std::vector<std::string> chunks;
  std::optional<ODataError> error;
  std::size_t pulled = 0;
  std::string body() const {
    std::string all;
    for (const auto& chunk : chunks) all += chunk;
    return all;
  }
};

Streamed stream(std::vector<residual::RowItem> items, bool count, std::optional<std::uint64_t> page_size,
                JsonWriteSettings settings = {.service_root = "R"}) {
  Streamed result;
  StreamedBodyParts parts;
  parts.settings = std::move(settings);
  parts.shape = orders_shape();
  parts.count_requested = count;
  parts.page_size = page_size;
  if (page_size) {
    parts.paging = *make_paging_state({.service_root = "R", .path = "/Orders", .query = "$orderby=ID", .page_size = *page_size},
                                      *parts.shape);
  }
  parts.rows = std::make_unique<ListedRows>(std::move(items), &result.pulled);
  parts.map_failure = [](const ir::ExecError&) { return ODataError(503, "ServiceUnavailable", "mapped"); };
  auto body = streamed_collection_body(std::move(parts));
  while (auto item = body->next()) {
    if (auto* chunk = std::get_if<std::string>(&*item)) {
      EXPECT_FALSE(chunk->empty());
      result.chunks.push_back(std::move(*chunk));
    } else {
      result.error = std::get<ODataError>(std::move(*item));
    }
  }
  return result;
}

std::string next_link_after(std::int64_t skip) {
  PagingState state = *make_paging_state({.service_root = "R", .path = "/Orders", .query = "$orderby=ID", .skip = 0,
                                          .page_size = std::uint64_t(skip)},
                                         *orders_shape());
  return *page_link(state, {});
}

TEST(StreamedCollection, PutsTheCountAndTheNextLinkAfterTheRows) {
  const std::string link = next_link_after(2);
  struct Case {
    std::string_view label;
    std::vector<residual::RowItem> items;
    bool count;
    std::optional<std::uint64_t> page;
    std::string body;
    std::size_t pulled;
  };
  const Case cases[] = {
      {"empty with count", {trailer(0)}, true, std::nullopt,
       R"({"@odata.context":"R/$metadata#Orders","value":[],"@odata.count":0})", 1},
      {"one row beyond the page ends the read", {order(1), order(2), order(3), order(4), trailer(4)}, false, 2,
       R"({"@odata.context":"R/$metadata#Orders","value":[{"ID":1,"Name":"n"},{"ID":2,"Name":"n"}],"@odata.nextLink":")" +
           link + "\"}",
       3},
      {"a count drains every row", {order(1), order(2), order(3), order(4), trailer(4)}, true, 2,
       R"({"@odata.context":"R/$metadata#Orders","value":[{"ID":1,"Name":"n"},{"ID":2,"Name":"n"}],"@odata.count":4,"@odata.nextLink":")" +
           link + "\"}",
       5},
      {"exactly a page", {order(1), order(2), trailer(2)}, false, 2,
       R"({"@odata.context":"R/$metadata#Orders","value":[{"ID":1,"Name":"n"},{"ID":2,"Name":"n"}]})", 3},
  };
  for (const auto& [label, items, count, page, body, pulled] : cases) {
    SCOPED_TRACE(label);
    auto streamed = stream(items, count, page);
    ASSERT_FALSE(streamed.error.has_value()) << streamed.error->message;
    EXPECT_EQ(streamed.body(), body);
    EXPECT_EQ(streamed.pulled, pulled);
  }
}

TEST(StreamedCollection, EndsWithAnErrorAndNoTailWhenTheStreamFails) {
  struct Case { std::string_view label; std::vector<residual::RowItem> items; bool count; std::uint16_t status; };
  const Case cases[] = {
      {"no count for $count=true", {order(1), trailer(std::nullopt)}, true, 500},
      {"no trailer", {order(1)}, false, 500},
      {"execution error", {order(1), ir::ExecError(ir::ExecError::Timeout{})}, false, 503},
  };
  for (const auto& [label, items, count, status] : cases) {
    SCOPED_TRACE(label);
    auto streamed = stream(items, count, std::nullopt);
    ASSERT_TRUE(streamed.error.has_value());
    EXPECT_EQ(streamed.error->status, status);
    EXPECT_EQ(streamed.body().find(']'), std::string::npos);
  }
}

TEST(StreamedCollection, HandsOutChunksOfAtLeast64KiBThatMakeTheWholeBody) {
  std::vector<residual::RowItem> items;
  std::vector<residual::Row> rows;
  for (std::int64_t i = 0; i < 4000; ++i) {
    rows.push_back(order(i, std::string(40, 'x')));
    items.emplace_back(rows.back());
  }
  items.emplace_back(trailer(4000));
  auto streamed = stream(items, true, std::nullopt, {.service_root = "R", .ieee754_compatible = true});
  ASSERT_FALSE(streamed.error.has_value());
  ASSERT_GT(streamed.body().size(), 200000u);
  ASSERT_GT(streamed.chunks.size(), 2u);
  for (std::size_t i = 0; i + 1 < streamed.chunks.size(); ++i) EXPECT_GE(streamed.chunks[i].size(), 65536u);
  std::string expected = *write_collection_body({.service_root = "R", .ieee754_compatible = true}, *orders_shape(), rows,
                                                std::nullopt, nullptr);
  expected.insert(expected.size() - 1, R"(,"@odata.count":"4000")");
  EXPECT_EQ(streamed.body(), expected);
}

TEST(BufferedCollection, PutsTheCountBeforeTheRowsAndTheLinkAfterThem) {
  const std::vector<residual::Row> rows = {order(1), order(2)};
  const std::string link = "R/Orders?$skiptoken=x";
  auto body = write_collection_body({.service_root = "R", .short_prefix = true}, *orders_shape(), rows, 9, &link);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, R"({"@context":"R/$metadata#Orders","@count":9,"value":[{"ID":1,"Name":"n"},{"ID":2,"Name":"n"}],)"
                   R"("@nextLink":"R/Orders?$skiptoken=x"})");
  body = write_collection_body({.service_root = "R", .metadata = MetadataLevel::none}, *orders_shape(), {}, std::nullopt, nullptr);
  EXPECT_EQ(*body, R"({"value":[]})");
}

TEST(Paging, MakesOffsetKeysetAndCursorLinksFromTheLastRow) {
  const auto shape = orders_shape();
  auto offset = make_paging_state({.service_root = "R", .path = "Orders", .query = "$top=25&$filter=x", .top = 25,
                                   .skip = 0, .page_size = 10},
                                  *shape);
  ASSERT_TRUE(offset.has_value());
  auto link = page_link(*offset, order(9));
  ASSERT_TRUE(link.has_value());
  ASSERT_TRUE(link->starts_with("R/Orders?$filter=x&$skiptoken="));
  const auto token = link->substr(std::string_view("R/Orders?$filter=x&$skiptoken=").size());
  EXPECT_TRUE(decode_page_token(token)->starts_with("1.10.15."));

  auto keyset = make_paging_state({.service_root = "R", .path = "Orders", .page_size = 10, .keyset_column = "ID"}, *shape);
  ASSERT_TRUE(keyset.has_value());
  link = page_link(*keyset, order(1234));
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(decode_page_token(link->substr(link->find('=') + 1))->starts_with("2.1234.-."));
  EXPECT_FALSE(page_link(*keyset, residual::Row{ir::Value::null(), ir::Value::null()}).has_value());
  EXPECT_FALSE(make_paging_state({.path = "Orders", .page_size = 10, .keyset_column = "Missing"}, *shape).has_value());

  auto cursor = make_paging_state({.service_root = "R", .path = "Orders", .page_size = 10, .cursor_positions = {1, 0}}, *shape);
  link = page_link(*cursor, order(7, "ab"));
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(decode_page_token(link->substr(link->find('=') + 1))->ends_with(".4:'ab'1:7"));
}

}  // namespace
}  // namespace vorel::odata
