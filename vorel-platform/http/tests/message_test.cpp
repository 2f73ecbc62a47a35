#include <vorel/platform/http/message.hpp>

#include <gtest/gtest.h>

namespace vorel::platform::http {
namespace {

TEST(Headers, LooksUpNamesIgnoringCaseAndKeepsOrder) {
  Headers headers;
  headers.add("Content-Type", "text/plain");
  headers.add("X-Tag", "a");
  headers.add("x-tag", "b");
  headers.add("Accept", "*/*");
  EXPECT_EQ(headers.get("CONTENT-type"), "text/plain");
  EXPECT_EQ(headers.get("x-TAG"), "a");
  EXPECT_FALSE(headers.get("missing"));

  headers.set("X-TAG", "c");
  std::vector<std::string> order;
  for (const auto& field : headers) {
    order.push_back(field.name + "=" + field.value);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Content-Type=text/plain", "Accept=*/*", "X-TAG=c"}));
  EXPECT_EQ(headers.erase("content-type"), 1u);
  EXPECT_EQ(headers.size(), 2u);

  // Cleared slots are reused without old values showing through.
  headers.clear();
  headers.add("A", "1");
  EXPECT_EQ(headers.size(), 1u);
  EXPECT_FALSE(headers.get("accept"));
  EXPECT_EQ(headers.get("a"), "1");
}

TEST(Request, SplitsTargetIntoPathAndQuery) {
  struct Case {
    std::string target;
    std::string_view path;
    std::string_view query;
  };
  const Case cases[] = {
      {"/", "/", ""},
      {"/a/b?x=1&y=2", "/a/b", "x=1&y=2"},
      {"/a?", "/a", ""},
      {"/a?b?c", "/a", "b?c"},
  };
  for (const auto& [target, path, query] : cases) {
    SCOPED_TRACE(target);
    Request request;
    request.target = target;
    EXPECT_EQ(request.path(), path);
    EXPECT_EQ(request.query(), query);
  }
}

}  // namespace
}  // namespace vorel::platform::http
