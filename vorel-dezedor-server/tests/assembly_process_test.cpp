// End-to-end tests of the server's start and reload: refusals and what they announce.
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "process_harness.hpp"

namespace vorel::server::testing {
namespace {

std::string config_text(const std::string& listen, const std::string& extra, const std::string& service_extra = {}) {
  return demo_config_text(listen, extra, service_extra);
}

TEST(ServerStart, RefusesDevelopmentSignInOnAnAddressOtherHostsCanReach) {
  struct Case {
    std::string auth;
    std::string label;
  };
  const Case cases[] = {
      {"auth:\n  kind: dev-headers\n", "dev-headers"},
      {"auth:\n  kind: fixed\n  user: alice\n  roles: [admin]\n", "fixed with roles"},
  };
  for (const Case& c : cases) {
    ServerProcess server({"-c", write_temp_file("config.yaml", config_text("0.0.0.0:0", c.auth))});
    EXPECT_EQ(server.wait_for_exit(), 1);
    EXPECT_EQ(server.stdout_text(), "");
    EXPECT_NE(server.stderr_text().find("auth.kind: " + c.label +
                                        " gives every caller an identity without a credential"),
              std::string::npos)
        << server.stderr_text();
  }
}

TEST(ServerStart, AllowInsecureStartsAndStillWarns) {
  ServerProcess server(
      {"-c", write_temp_file("config.yaml", config_text("0.0.0.0:0", "auth:\n  kind: dev-headers\n  allow_insecure: true\n"))});
  ASSERT_TRUE(server.wait_for_listening().has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("server built"));
  const std::string log = server.stderr_text();
  EXPECT_NE(log.find("sign-in mode"), std::string::npos) << log;
  EXPECT_NE(log.find("auth.kind is dev-headers: callers choose their own user and roles with request headers. "
                     "DEVELOPMENT ONLY, never expose this server"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"insecure_allowed\":true"), std::string::npos) << log;
  EXPECT_NE(log.find(R"x("authenticator":"dev-headers (NOT FOR PRODUCTION)")x"), std::string::npos) << log;
}

TEST(ServerStart, ReportsNoServiceAsLoadedWhileNoModelIsBuiltAndNothingSeeded) {
  ServerProcess server({"-c", write_temp_file("config.yaml", config_text("127.0.0.1:0", ""))});
  ASSERT_TRUE(server.wait_for_listening().has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("server built"));
  const std::string log = server.stderr_text();
  EXPECT_EQ(log.find("service loaded"), std::string::npos) << log;
  EXPECT_EQ(log.find("answer 503 until they are reached"), std::string::npos) << log;
  EXPECT_EQ(log.find("are not verified"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("seeded":"{}")"), std::string::npos) << log;
}

TEST(ServerStart, WithHealthSwitchedOffTheServicePortKeepsOnlyLivenessAndReadiness) {
  ServerProcess server({"-c", write_temp_file("config.yaml", config_text("127.0.0.1:0", "health:\n  enabled: false\n"))});
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << server.stderr_text();
  struct Case {
    std::string path;
    int status;
  };
  const Case cases[] = {{"/health", 200}, {"/health/ready", 200}, {"/healthz", 404}, {"/readyz", 404}, {"/shapes", 404}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto reply = http_request(*address, "GET", c.path);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status) << reply->body;
  }
}

TEST(ServerStart, ASeedFileOfTheWrongShapeStopsTheStartNamingTheFile) {
  const std::string seed = write_temp_file("seed.json", "[]");
  ServerProcess server(
      {"-c", write_temp_file("config.yaml", config_text("127.0.0.1:0", "", "    seed: " + seed + "\n"))});
  EXPECT_EQ(server.wait_for_exit(), 1);
  EXPECT_NE(server.stderr_text().find("services.demo.seed: " + seed +
                                      ": expected an object of entity set name to array of objects: "),
            std::string::npos)
      << server.stderr_text();
}

TEST(ServerStart, TheRequireDatabasesOverrideStopsTheStartOnlyForADatabaseNotReached) {
  // The memory database opens, so requiring it changes nothing.
  ServerProcess reached({"-c", write_temp_file("config.yaml", config_text("127.0.0.1:0", ""))},
                        {"VOREL_DEZEDOR_REQUIRE_DATABASES=1"});
  ASSERT_TRUE(reached.wait_for_stderr("server built")) << reached.stderr_text();
  EXPECT_NE(reached.stderr_text().find(R"(\"main\", \"memory\", true)"), std::string::npos) << reached.stderr_text();

  // No PostgreSQL server answers at db.internal: required by the
  // override, it stops the start.
  const std::string database = "  pg:\n    kind: postgres\n    host: db.internal\n    user: app\n    database: orders\n";
  ServerProcess unreached({"-c", write_temp_file("config.yaml", config_text("127.0.0.1:0", database))},
                          {"VOREL_DEZEDOR_REQUIRE_DATABASES=1"}, VOREL_SEAM_SERVER_BINARY);
  EXPECT_EQ(unreached.wait_for_exit(), 1);
  EXPECT_NE(unreached.stderr_text().find("databases.pg: "), std::string::npos) << unreached.stderr_text();
}

TEST(ServerStart, APasswordFromTheEnvironmentAppearsInNoOutput) {
  const std::string secret = "pw-7f3a9c-secret";
  const std::string database = "  pg:\n    kind: postgres\n    host: db.internal\n    user: app\n"
                               "    password_env: VOREL_TEST_PG_PASSWORD\n    database: orders\n";
  for (const bool required : {false, true}) {
    SCOPED_TRACE(required ? "required" : "optional");
    // No server answers at db.internal, so the database is never reached.
    ServerProcess server({"-c", write_temp_file("config.yaml", config_text("127.0.0.1:0", database +
                                                                           (required ? "    required: true\n" : "")))},
                         {"VOREL_TEST_PG_PASSWORD=" + secret}, VOREL_SEAM_SERVER_BINARY);
    if (required) {
      EXPECT_EQ(server.wait_for_exit(), 1);
      EXPECT_NE(server.stderr_text().find("databases.pg: "), std::string::npos) << server.stderr_text();
    } else {
      ASSERT_TRUE(server.wait_for_stderr("server built")) << server.stderr_text();
      EXPECT_NE(server.stderr_text().find(R"(\"pg\", \"postgres\", false)"), std::string::npos)
          << server.stderr_text();
    }
    EXPECT_EQ(server.stderr_text().find(secret), std::string::npos) << server.stderr_text();
    EXPECT_EQ(server.stdout_text().find(secret), std::string::npos);
  }
}

std::string seeded_example_config(const std::string& seed) {
  return "listen: 127.0.0.1:0\n"
         "services:\n"
         "  demo:\n"
         "    root: /demo\n"
         "    datasources: [" + std::string(VOREL_EXAMPLES_DIR) + "/basic/datasources]\n"
         "    seed: " + seed + "\n"
         "    security:\n"
         "      default: open\n"
         "databases:\n"
         "  main:\n"
         "    kind: memory\n"
         "log:\n"
         "  format: text\n";
}

TEST(ServerStart, TheBasicExampleWithASeedReportsItsDatabaseReachedAndSeeded) {
  const std::string seed = write_temp_file(
      "seed.json",
      R"({"Categories": [{"id": 1, "name": "tools"}, {"id": 2, "name": "toys"}],
          "Products": [{"id": 1, "name": "hammer", "price": 9.5, "categoryId": 1}]})");
  ServerProcess server({"-c", write_temp_file("config.yaml", seeded_example_config(seed))});
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("server built"));
  const std::string log = server.stderr_text();
  const std::string summary = log.substr(log.find("server built"));
  EXPECT_NE(summary.find(R"(databases=[("main", "memory", true)])"), std::string::npos) << log;
  EXPECT_NE(summary.find(R"(seeded={"Categories": 2, "Products": 1})"), std::string::npos) << log;
  EXPECT_EQ(log.find("answer 503 until they are reached"), std::string::npos) << log;

  // The seeded rows are read back through the engine, the planner and the memory backend.
  struct Case {
    std::string target;
    std::string body;
  };
  const Case cases[] = {
      {"/demo/Categories", R"("value":[{"id":1,"name":"tools"},{"id":2,"name":"toys"}])"},
      {"/demo/Categories?$count=true&$orderby=id%20desc&$top=1", R"("value":[{"id":2,"name":"toys"}],"@odata.count":2)"},
      {"/demo/Products?$filter=price%20gt%205", R"("value":[{"id":1,"name":"hammer","price":9.5,"categoryId":1}])"},
      {"/demo/Categories(2)", R"("id":2,"name":"toys")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto reply = http_request(*address, "GET", c.target);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200) << reply->body;
    EXPECT_NE(reply->body.find(c.body), std::string::npos) << reply->body;
  }
}

TEST(ServerStart, TheBasicExampleStartsAndSummarisesWhatItBuilt) {
  ServerProcess server({"-c", std::string(VOREL_EXAMPLES_DIR) + "/basic/config.yaml", "-l", "127.0.0.1:0"});
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("server built"));
  const std::string log = server.stderr_text();
  const std::string summary = log.substr(log.find("server built"));
  for (const std::string& field : {"listen=" + *address, std::string("services=1"), std::string("health_listener=None"),
                                  std::string(R"(databases=[("main", "memory", true)])"),
                                  std::string("authenticator=anonymous"), std::string("seeded={}")}) {
    EXPECT_NE(summary.find(field), std::string::npos) << field << "\n" << log;
  }
  // The example's definitions are built into a served model, not refused.
  const auto loaded = log.find("service loaded");
  ASSERT_NE(loaded, std::string::npos) << log;
  EXPECT_NE(log.find(R"(entity_sets=["Categories", "Products"])", loaded), std::string::npos) << log;
  EXPECT_NE(log.find("metadata_diagnostics=0", loaded), std::string::npos) << log;
}

TEST(ServerStart, ADatabaseOfAKindThisBuildLacksStopsTheStartNamingTheKind) {
  struct Case {
    std::string kind;
    std::string message;
  };
  const Case cases[] = {
      {"duckdb", "databases.other.kind: `duckdb` is not supported by this build of the server; it supports `memory`, `postgres`"},
      {"mongo", "databases.other.kind: `mongo` is not supported by this build of the server; it supports `memory`, `postgres`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ServerProcess server({"-c", write_temp_file("config.yaml", config_text("127.0.0.1:0", "  other:\n    kind: " + c.kind +
                                                                                            "\n    url_env: DB_URL\n"))});
    EXPECT_EQ(server.wait_for_exit(), 1);
    EXPECT_NE(server.stderr_text().find(c.message), std::string::npos) << server.stderr_text();
  }
}

TEST(ServerStart, TheBackendJudgesTheServicesUseOfItsDatabaseBeforeAnyServiceIsBuilt) {
  struct Case {
    std::string label;
    std::string config;
    std::string message;
  };
  const Case cases[] = {
      {"no data sources",
       "services:\n  b: {root: /b, datasources: []}\n  a: {root: /a, datasources: []}\ndatabases: {main: {kind: memory}}\n",
       "services.a.datasources: name at least one file or directory; services.b.datasources: name at least one file or "
       "directory"},
      {"connection settings on memory",
       "services:\n  a: {root: /a, datasources: [d]}\ndatabases: {main: {kind: memory, url_env: DB_URL}}\n",
       "databases.main: the memory backend takes no connection settings"},
      {"recreate on memory",
       "services:\n  a: {root: /a, datasources: [d]}\ndatabases: {main: {kind: memory, setup: recreate}}\n",
       "databases.main: `setup: recreate` applies to database backends only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ServerProcess server({"-c", write_temp_file("config.yaml", "listen: 127.0.0.1:0\n" + c.config)});
    EXPECT_EQ(server.wait_for_exit(), 1);
    EXPECT_NE(server.stderr_text().find(c.message), std::string::npos) << server.stderr_text();
  }
}

}  // namespace
}  // namespace vorel::server::testing

namespace vorel::server::testing {
namespace {

TEST(ServerStart, ARefusedFilesConnectionStopsTheStartWithItsMessage) {
  const std::string config = write_temp_file("config.yaml", demo_config_text("127.0.0.1:0", "files:\n  in: {root: nowhere}\n"));
  const std::string missing = (std::filesystem::path(config).parent_path() / "nowhere").string();
  ServerProcess server({"-c", config});
  EXPECT_EQ(server.wait_for_exit(), 1);
  EXPECT_NE(server.stderr_text().find("files.in.root: " + missing + ": No such file or directory"), std::string::npos)
      << server.stderr_text();
  EXPECT_EQ(server.stderr_text().find("server built"), std::string::npos) << server.stderr_text();
}

// A loopback port that was free a moment ago.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(ServerStart, AHealthPortVariableThatIsNoPortStopsTheStartQuotingIt) {
  ServerProcess server({"-c", write_temp_file("config.yaml", demo_config_text("127.0.0.1:0"))},
                       {"VOREL_HEALTH_PORT=80 80"});
  EXPECT_EQ(server.wait_for_exit(), 1);
  EXPECT_NE(server.stderr_text().find(R"(VOREL_HEALTH_PORT \"80 80\" is not a port)"), std::string::npos)
      << server.stderr_text();
}

TEST(ServerReload, KeepsServingTheHealthListenerOfAFixedPort) {
  const std::string port = std::to_string(free_port());
  const std::string config = write_temp_file("config.yaml", demo_config_text("127.0.0.1:0"));
  ServerProcess server({"-c", config}, {"VOREL_HEALTH_PORT=" + port});
  ASSERT_TRUE(server.wait_for_listening().has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("server built")) << server.stderr_text();
  ASSERT_NE(server.stderr_text().find("\"health_listener\":\"Some(127.0.0.1:" + port + ")\""), std::string::npos)
      << server.stderr_text();

  std::ofstream(config) << demo_config_text("127.0.0.1:0", "", "    public_url: https://reloaded.test/demo\n");
  server.send_signal(SIGHUP);
  ASSERT_TRUE(server.wait_for_stderr("reload: the new service is serving")) << server.stderr_text();
  EXPECT_EQ(server.stderr_text().find("reload failed"), std::string::npos) << server.stderr_text();

  const auto ready = http_request("127.0.0.1:" + port, "GET", "/readyz");
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(ready->status, 200) << ready->body;
}

TEST(ServerReload, ARefusedFilesConnectionLeavesTheRunningApplicationServing) {
  const std::string config = write_temp_file("config.yaml", demo_config_text("127.0.0.1:0"));
  ServerProcess server({"-c", config});
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("server built"));

  std::ofstream(config) << demo_config_text("127.0.0.1:0", "files:\n  in: {root: nowhere}\n");
  server.send_signal(SIGHUP);
  ASSERT_TRUE(server.wait_for_stderr("reload failed: the running service is unchanged")) << server.stderr_text();
  const std::string log = server.stderr_text();
  EXPECT_NE(log.find("files.in.root: "), std::string::npos) << log;
  EXPECT_EQ(log.find("the new service is serving"), std::string::npos) << log;

  const auto reply = http_request(*address, "GET", "/health/ready");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200) << reply->body;
}

}  // namespace
}  // namespace vorel::server::testing
