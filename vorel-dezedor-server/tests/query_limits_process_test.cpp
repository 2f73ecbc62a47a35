// End-to-end: client-supplied lists in a query are refused at once when too long, and reading them
// stops at the request deadline.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "process_harness.hpp"

namespace vorel::server::testing {
namespace {

// Writes a configuration of one service `shop` with a set `Orders` and `limits` as given.
std::string shop_config(const std::string& limits) {
  const std::string config = write_temp_file("config.yaml",
                                             "listen: 127.0.0.1:0\n"
                                             "services:\n"
                                             "  shop:\n    root: /shop\n    datasources: [shop]\n"
                                             "databases:\n  main:\n    kind: memory\n" +
                                                 limits);
  const auto definition = std::filesystem::path(config).parent_path() / "shop/orders.ds.yaml";
  std::filesystem::create_directories(definition.parent_path());
  std::ofstream(definition) << "id: Orders\nfields:\n  - {name: id, type: int, primaryKey: true}\n";
  return config;
}

// "N0,N1,...": `count` navigation names.
std::string expand_items(int count) {
  std::string items;
  for (int i = 0; i < count; ++i) items += (i > 0 ? ",N" : "N") + std::to_string(i);
  return items;
}

TEST(QueryLimitsProcess, AHundredThousandExpandItemsInABodyAreRefusedWithTheLimitWithinASecond) {
  ServerProcess server({"-c", shop_config("")});
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("server built"));

  const std::string items = expand_items(100000);
  const std::string body = R"({"$expand":")" + items + R"("})";
  const auto started = std::chrono::steady_clock::now();
  const auto reply = http_request(*address, "POST", "/shop/Orders/$query", {"Content-Type: application/json"}, body);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 400) << reply->body;
  EXPECT_NE(reply->body.find(R"("code":"QueryTooExpensive","message":"$expand has more than 10000 items")"),
            std::string::npos)
      << reply->body;
  EXPECT_LT(took, std::chrono::seconds(1));
}

TEST(QueryLimitsProcess, ReadingAQueryStopsAtTheRequestDeadline) {
  // 2,000 items take the engine some milliseconds to read, far past a deadline of one.
  const std::string target = "/shop/Orders?$expand=" + expand_items(2000);
  struct Case {
    std::string limits;
    bool times_out;
  };
  const Case cases[] = {
      {"limits: {request_deadline_ms: 1}\n", true},
      {"", false},  // the same request with time to spare is read to its end and answered on its merits
  };
  constexpr std::string_view timed_out = R"({"error":{"code":"Timeout","message":"the request timed out"}})";
  for (const auto& [limits, times_out] : cases) {
    SCOPED_TRACE(limits);
    ServerProcess server({"-c", shop_config(limits)});
    const auto address = server.wait_for_listening();
    ASSERT_TRUE(address.has_value()) << server.stderr_text();
    ASSERT_TRUE(server.wait_for_stderr("server built"));
    const auto reply = http_request(*address, "GET", target);
    ASSERT_TRUE(reply.has_value());
    if (times_out) {
      EXPECT_EQ(reply->status, 503);
      EXPECT_EQ(reply->body, timed_out);
    } else {
      EXPECT_NE(reply->status, 503) << reply->body;
      EXPECT_EQ(reply->body.find("Timeout"), std::string::npos) << reply->body;
    }
  }
}

}  // namespace
}  // namespace vorel::server::testing
