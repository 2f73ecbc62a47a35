// End-to-end: services built from their definitions at start-up, each refused on its own.
#include <csignal>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "process_harness.hpp"

namespace vorel::server::testing {
namespace {

void write_beside(const std::string& config_path, const std::string& relative, const std::string& text) {
  const auto path = std::filesystem::path(config_path).parent_path() / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(ServiceBuildProcess, ARefusedServiceIsReportedWithItsMessageWhileTheOtherServes) {
  const std::string config = write_temp_file("config.yaml",
                                             "listen: 127.0.0.1:0\n"
                                             "services:\n"
                                             "  shop:\n    root: /shop\n    datasources: [shop]\n"
                                             "  feeds:\n    root: /feeds\n    datasources: [feeds]\n"
                                             "databases:\n  main:\n    kind: memory\n");
  write_beside(config, "shop/orders.ds.yaml",
               "id: Orders\nfields:\n  - {name: id, type: int, primaryKey: true}\n  - {name: title, type: text}\n");
  write_beside(config, "feeds/feed.ds.yaml",
               "id: Feed\nserverType: virtual\nfields:\n  - {name: id, type: int, primaryKey: true}\n");

  ServerProcess server({"-c", config});
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("server built"));
  const std::string log = server.stderr_text();
  EXPECT_NE(log.find("services.feeds: DataSource `Feed`: virtual sources (`serverType: virtual`) are not served by "
                     "this build"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(R"("message":"service loaded","service":"shop")"), std::string::npos) << log;
  EXPECT_EQ(log.find(R"("message":"service loaded","service":"feeds")"), std::string::npos) << log;

  // The shop's own engine answers for its sets; the refused service has no engine of its own.
  const auto unknown = http_request(*address, "GET", "/shop/Nope");
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->status, 404);
  EXPECT_NE(unknown->body.find("the resource `Nope` does not exist"), std::string::npos) << unknown->body;
  const auto refused = http_request(*address, "GET", "/feeds/Feed");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 503) << refused->body;
  EXPECT_NE(refused->body.find("the service `feeds` was not built at start-up"), std::string::npos) << refused->body;
}

// Loading a definition and building its model take time that grows with the number of fields,
// not with its square: 100,000 fields (3.4 MB) took minutes while each field was looked up by a
// scan of the others, and take a few seconds now. An unoptimised or sanitized build is many times
// slower throughout, so it is held to the same time with a fifth of the fields (which the
// quadratic steps also took minutes over there).
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr int wide_fields = 100'000;
#else
constexpr int wide_fields = 20'000;
#endif

TEST(ServiceBuildProcess, AServiceOfManyThousandFieldsStartsInSeconds) {
  const std::string config = write_temp_file("config.yaml",
                                             "listen: 127.0.0.1:0\n"
                                             "services:\n  wide:\n    root: /wide\n    datasources: [wide]\n"
                                             "databases:\n  main:\n    kind: memory\n");
  std::string definition = "id: Wide\nfields:\n  - {name: id, type: int, primaryKey: true}\n";
  for (int i = 1; i < wide_fields; ++i) definition += "  - {name: f" + std::to_string(i) + ", type: text}\n";
  write_beside(config, "wide/wide.ds.yaml", definition);
  ServerProcess server({"-c", config});
  const auto address = server.wait_for_listening(std::chrono::seconds(60));
  ASSERT_TRUE(address.has_value()) << server.stderr_text().substr(0, 2000);
  // The start logs one long line naming every text field without a collation; the line after it
  // may still be on its way through the pipe.
  EXPECT_TRUE(server.wait_for_stderr(R"("message":"service loaded","service":"wide")"));
  const auto reply = http_request(*address, "GET", "/wide/Nope");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 404) << reply->body;
  server.send_signal(SIGTERM);
  EXPECT_EQ(server.wait_for_exit(), 0);
}

// A reload whose definitions no longer build a serving service fails as a whole: the old service
// keeps answering, and readiness is not taken over by a service that cannot answer.
TEST(ServiceBuildProcess, AReloadWithADuplicateDefinitionIdKeepsTheServingService) {
  const std::string config = write_temp_file("config.yaml",
                                             "listen: 127.0.0.1:0\n"
                                             "services:\n  shop:\n    root: /shop\n    datasources: [shop]\n"
                                             "databases:\n  main:\n    kind: memory\n");
  const std::string orders = "id: Orders\nfields:\n  - {name: id, type: int, primaryKey: true}\n";
  write_beside(config, "shop/orders.ds.yaml", orders);
  ServerProcess server({"-c", config});
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << server.stderr_text();
  const auto before = http_request(*address, "GET", "/shop/Nope");
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(before->status, 404) << before->body;

  write_beside(config, "shop/again.ds.yaml", orders);  // a second definition of `Orders`
  server.send_signal(SIGHUP);
  ASSERT_TRUE(server.wait_for_stderr("reload failed: the running service is unchanged")) << server.stderr_text();
  EXPECT_NE(server.stderr_text().find("the reloaded configuration does not build this service, which is serving now"),
            std::string::npos)
      << server.stderr_text();
  const auto after = http_request(*address, "GET", "/shop/Nope");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->status, 404) << after->body;
  EXPECT_NE(after->body.find("the resource `Nope` does not exist"), std::string::npos) << after->body;

  server.send_signal(SIGTERM);
  EXPECT_EQ(server.wait_for_exit(), 0);
}

}  // namespace
}  // namespace vorel::server::testing
