// End-to-end: a POST $query body with a huge client-supplied list is refused at once.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "process_harness.hpp"

namespace vorel::server::testing {
namespace {

TEST(QueryBodyProcess, AHundredThousandExpandItemsAreRefusedWithTheLimitWithinASecond) {
  const std::string config = write_temp_file("config.yaml",
                                             "listen: 127.0.0.1:0\n"
                                             "services:\n"
                                             "  shop:\n    root: /shop\n    datasources: [shop]\n"
                                             "databases:\n  main:\n    kind: memory\n");
  const auto definition = std::filesystem::path(config).parent_path() / "shop/orders.ds.yaml";
  std::filesystem::create_directories(definition.parent_path());
  std::ofstream(definition) << "id: Orders\nfields:\n  - {name: id, type: int, primaryKey: true}\n";

  ServerProcess server({"-c", config});
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("server built"));

  std::string items;
  for (int i = 0; i < 100000; ++i) items += (i > 0 ? ",N" : "N") + std::to_string(i);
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

}  // namespace
}  // namespace vorel::server::testing
