// End-to-end: a database that cannot be reached at start does not stop the server; its sets
// answer 503 with a Retry-After from its back-off schedule until supervision reaches it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <csignal>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "process_harness.hpp"

namespace vorel::server::testing {
namespace {

using namespace std::chrono_literals;

std::string scratch_dir() {
  return std::filesystem::path(write_temp_file("placeholder", "")).parent_path().string();
}

void write_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// Two entity sets of one service: Categories on `main`, Notes on the memory database `spare`.
std::string shop_config(const std::string& dir, const std::string& main_database) {
  write_file(dir + "/defs/categories.ds.yaml",
             "id: Categories\nfields:\n  - {name: id, type: sequence, primaryKey: true}\n"
             "  - {name: name, type: text, length: 60}\n");
  write_file(dir + "/defs/notes.ds.yaml",
             "id: Notes\ndatabase: spare\nfields:\n  - {name: id, type: sequence, primaryKey: true}\n"
             "  - {name: text, type: text, length: 60}\n");
  return "listen: 127.0.0.1:0\n"
         "services:\n"
         "  shop: {root: /shop, datasources: [" + dir + "/defs], database: main, security: {default: open}}\n"
         "databases:\n"
         "  main: " + main_database + "\n"
         "  spare: {kind: memory}\n"
         "health: {ping_interval_seconds: 1}\n";
}

// Polls `target` until it answers `status`; the last reply either way.
std::optional<HttpReply> wait_for_status(const std::string& address, const std::string& target, int status,
                                         std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<HttpReply> reply;
  for (;;) {
    reply = http_request(address, "GET", target);
    if ((reply && reply->status == status) || std::chrono::steady_clock::now() > deadline) return reply;
    std::this_thread::sleep_for(20ms);
  }
}

std::uint64_t retry_after(const HttpReply& reply) {
  const auto found = reply.headers.find("retry-after");
  if (found == reply.headers.end() || found->second.empty() ||
      found->second.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stoull(found->second);
}

// A loopback port that nothing listens on: bound once by us, then released.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(DatabaseProcess, ADatabaseDownAtStartAnswers503UntilItIsReachedThen200WithoutARestart) {
  const std::string dir = scratch_dir();
  const std::string gate = dir + "/gate";
  const std::string config =
      shop_config(dir, "{kind: gated, url_file: " + gate + ", retry: {initial: 100ms, max: 400ms}}");
  ServerProcess server({"-c", write_temp_file("config.yaml", config)}, {}, VOREL_GATED_SERVER_BINARY);
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("database unavailable: its services answer 503 until it is reached"));
  EXPECT_NE(server.stderr_text().find(R"("cause":"credentials")"), std::string::npos) << server.stderr_text();

  const auto down = http_request(*address, "GET", "/shop/Categories");
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(down->status, 503) << down->body;
  EXPECT_NE(down->body.find("ConnectionLost"), std::string::npos) << down->body;
  EXPECT_EQ(retry_after(*down), 1u);  // the next attempt is at most 400 ms away
  const auto other = http_request(*address, "GET", "/shop/Notes");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->status, 200) << other->body;

  write_file(gate, "memory\n");
  const auto up = wait_for_status(*address, "/shop/Categories", 200, 10s);
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(up->status, 200) << up->body;
  EXPECT_NE(up->body.find(R"("value":[])"), std::string::npos) << up->body;
  EXPECT_TRUE(server.wait_for_stderr("database available again")) << server.stderr_text();
}

TEST(DatabaseProcess, AnUnreachablePostgresDatabaseAnswers503WithTheRetryAfterOfItsSchedule) {
  const std::string dir = scratch_dir();
  const std::string config = shop_config(
      dir, "{kind: postgres, host: 127.0.0.1, port: " + std::to_string(closed_port()) +
               ", user: app, database: shop, retry: {initial: 20s, max: 40s}}");
  ServerProcess server({"-c", write_temp_file("config.yaml", config)});
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("database unavailable: its services answer 503 until it is reached"));
  EXPECT_NE(server.stderr_text().find(R"("cause":"refused")"), std::string::npos) << server.stderr_text();

  const auto down = http_request(*address, "GET", "/shop/Categories");
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(down->status, 503) << down->body;
  // The first wait is between half and all of `retry.initial`.
  EXPECT_GE(retry_after(*down), 9u);
  EXPECT_LE(retry_after(*down), 20u);
  const auto other = http_request(*address, "GET", "/shop/Notes");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->status, 200) << other->body;
  const auto health = http_request(*address, "GET", "/health");
  ASSERT_TRUE(health.has_value());
  EXPECT_EQ(health->status, 200);
}

TEST(DatabaseProcess, ASqliteFileThatCannotBeOpenedAtStartIsServedOnceItsDirectoryExists) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/later/shop.db";
  write_file(dir + "/db-path", path + "\n");
  const std::string config = shop_config(
      dir, "{kind: sqlite, url_file: " + dir + "/db-path, setup: recreate, retry: {initial: 1s, max: 2s}}");
  ServerProcess server({"-c", write_temp_file("config.yaml", config)});
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("database unavailable: its services answer 503 until it is reached"));

  const auto down = http_request(*address, "GET", "/shop/Categories");
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(down->status, 503) << down->body;
  EXPECT_GE(retry_after(*down), 1u);
  EXPECT_LE(retry_after(*down), 2u);
  EXPECT_FALSE(std::filesystem::exists(path));

  // Supervision tries again on its schedule, opens (and sets up) the file once it can, and the
  // sets answer without a restart.
  std::filesystem::create_directories(dir + "/later");
  const auto up = wait_for_status(*address, "/shop/Categories", 200, 10s);
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(up->status, 200) << up->body << server.stderr_text();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(server.wait_for_stderr("database available again"));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(DatabaseProcess, AReloadWhileADatabaseIsDownHandsItsSupervisionToTheNewApplication) {
  const std::string dir = scratch_dir();
  const std::string gate = dir + "/gate";
  const std::string config_path = write_temp_file(
      "config.yaml", shop_config(dir, "{kind: gated, url_file: " + gate + ", retry: {initial: 100ms, max: 400ms}}"));
  ServerProcess server({"-c", config_path}, {}, VOREL_GATED_SERVER_BINARY);
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("database unavailable: its services answer 503 until it is reached"));

  server.send_signal(SIGHUP);
  ASSERT_TRUE(server.wait_for_stderr("reload: the new service is serving")) << server.stderr_text();
  const auto down = http_request(*address, "GET", "/shop/Categories");
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(down->status, 503) << down->body;

  write_file(gate, "memory\n");
  const auto up = wait_for_status(*address, "/shop/Categories", 200, 10s);
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(up->status, 200) << up->body;
  ASSERT_TRUE(server.wait_for_stderr("database available again"));
  // The replaced application's supervision ended with it: only the serving one reaches the
  // database, though the old one would retry every 400 ms at most.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(occurrences(server.stderr_text(), "database available again"), 1u) << server.stderr_text();
}

std::int64_t count_rows(const std::string& path, const std::string& table) {
  sqlite3* db = nullptr;
  std::int64_t count = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT count(*) FROM " + table;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
      count = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return count;
}

bool run_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  bool done = sqlite3_open(path.c_str(), &db) == SQLITE_OK && sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return done;
}

TEST(DatabaseProcess, AReloadThatKeepsARecreatedDatabaseKeepsTheRowsWrittenSinceItWasSetUp) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/shop.db";
  write_file(dir + "/db-path", path + "\n");
  write_file(dir + "/seed.json", R"({"Categories": [{"id": 1, "name": "tools"}, {"id": 2, "name": "toys"}]})");
  std::string config = shop_config(dir, "{kind: sqlite, url_file: " + dir + "/db-path, setup: recreate}");
  config.replace(config.find("security:"), 9, "seed: " + dir + "/seed.json, security:");
  ServerProcess server({"-c", write_temp_file("config.yaml", config)});
  ASSERT_TRUE(server.wait_for_listening().has_value()) << server.stderr_text();
  ASSERT_TRUE(server.wait_for_stderr("server built")) << server.stderr_text();
  ASSERT_EQ(count_rows(path, "Categories"), 2);

  ASSERT_TRUE(run_sql(path, "INSERT INTO Categories (id, name) VALUES (3, 'written since')"));
  server.send_signal(SIGHUP);
  ASSERT_TRUE(server.wait_for_stderr("reload: the new service is serving")) << server.stderr_text();
  // The new application took the open database over instead of setting it up again.
  EXPECT_EQ(count_rows(path, "Categories"), 3);
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value());
  const auto reply = wait_for_status(*address, "/shop/Categories?$orderby=id", 200, 10s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->body.find(R"({"id":3,"name":"written since"})"), std::string::npos) << reply->body;
}

TEST(DatabaseProcess, TheCheckOptionComparesEveryDatabasesCatalogWithItsFields) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/shop.db";
  write_file(dir + "/db-path", path + "\n");
  const std::string config = write_temp_file("config.yaml", shop_config(dir, "{kind: sqlite, url_file: " + dir + "/db-path}"));
  struct Case {
    const char* label;
    std::string sql;  // run on the database file first; empty: no file
    int exit_code;
    std::string output;
  };
  const Case cases[] = {
      {"no file yet", "", 1, "databases.main: cannot be read: "},
      {"a column missing", "CREATE TABLE Categories (id INTEGER PRIMARY KEY)", 1,
       "databases.main: 1 mismatch(es)\n  table `Categories` has no column `name`\n"
       "databases.spare: cannot check (the provider reads no catalog)\n"},
      {"matching", "ALTER TABLE Categories ADD COLUMN name TEXT", 0,
       "databases.main: ok\ndatabases.spare: cannot check (the provider reads no catalog)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.sql.empty()) {
      ASSERT_TRUE(run_sql(path, c.sql));
    }
    ServerProcess check({"-c", config, "--check"});
    EXPECT_EQ(check.wait_for_exit(), c.exit_code) << check.stderr_text();
    EXPECT_TRUE(check.stdout_text().starts_with(c.output)) << check.stdout_text();
  }
}

// A PostgreSQL server of this test's own, which the test stops and starts while the server runs.
class OwnPostgres {
 public:
  // The cluster's directory is reached by the `postgres` user, so it is not under a private one.
  OwnPostgres() : port_(closed_port()), dir_(fmt::format("/tmp/vde-pg-supervise-{}", ::getpid())) {
    const std::string root = std::filesystem::path(VOREL_EXAMPLES_DIR).parent_path().string();
    started_ = shell(fmt::format("VDE_PG_PORT={} VDE_PG_DIR='{}' VDE_PG_SSL=0 VDE_PG_INSTALL=0 bash '{}/scripts/pg-test-server.sh' "
                                 "start >/dev/null 2>&1",
                                 port_, dir_, root));
    script_ = root + "/scripts/pg-test-server.sh";
    bin_ = first_line("ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1");
  }
  ~OwnPostgres() {
    if (started_) (void)shell(fmt::format("VDE_PG_PORT={} VDE_PG_DIR='{}' bash '{}' stop >/dev/null 2>&1", port_, dir_, script_));
  }
  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] std::string url() const {
    return fmt::format("postgresql://vde_test:vde_test_pw@127.0.0.1:{}/vde_test", port_);
  }
  bool stop() { return pg_ctl("-m fast stop"); }
  bool start() { return pg_ctl(fmt::format("-l '{}/server.log' start", dir_)); }
  bool sql(const std::string& statement) {
    return shell(fmt::format("'{}/psql' '{}' -qAtc \"{}\" >/dev/null 2>&1", bin_, url(), statement));
  }

 private:
  static bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }
  static std::string first_line(const std::string& command) {
    std::string line;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[512];
      if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) line = buffer;
      ::pclose(pipe);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }
  bool pg_ctl(const std::string& arguments) {
    const std::string as_owner = ::getuid() == 0 ? "runuser -u postgres -- " : "";
    return shell(fmt::format("{}'{}/pg_ctl' -D '{}/data' -w -t 30 {} >/dev/null 2>&1", as_owner, bin_, dir_, arguments));
  }

  std::uint16_t port_;
  std::string dir_;
  std::string script_;
  std::string bin_;
  bool started_ = false;
};

TEST(DatabaseProcess, APostgresDatabaseDownAtStartOrLostWhileServingIsReachedAgainWithoutARestart) {
  OwnPostgres postgres;
  if (!postgres.started()) {
    if (std::getenv("CI") != nullptr) FAIL() << "the PostgreSQL test server did not start";
    GTEST_SKIP() << "no PostgreSQL binaries to start a test server with";
  }
  ASSERT_TRUE(postgres.stop());
  const std::string dir = scratch_dir();
  write_file(dir + "/seed.json", R"({"Categories": [{"id": 1, "name": "tools"}, {"id": 2, "name": "toys"}]})");
  std::string config = shop_config(
      dir, "{kind: postgres, url_env: SUPERVISE_PG_URL, setup: recreate, retry: {initial: 200ms, max: 1s}}");
  config.replace(config.find("security:"), 9, "seed: " + dir + "/seed.json, security:");
  ServerProcess server({"-c", write_temp_file("config.yaml", config)}, {"SUPERVISE_PG_URL=" + postgres.url()});
  const auto address = server.wait_for_listening();
  ASSERT_TRUE(address.has_value()) << server.stderr_text();

  // Down at start: 503 with the schedule's Retry-After; the other database serves.
  const auto down = http_request(*address, "GET", "/shop/Categories");
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(down->status, 503) << down->body;
  EXPECT_EQ(retry_after(*down), 1u);
  const auto other = http_request(*address, "GET", "/shop/Notes");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->status, 200) << other->body;

  ASSERT_TRUE(postgres.start());
  const auto up = wait_for_status(*address, "/shop/Categories", 200, 15s);
  ASSERT_TRUE(up.has_value());
  ASSERT_EQ(up->status, 200) << up->body << server.stderr_text();

  // Lost while serving: noticed at the next ping, then reached again; a row written in between
  // is still there, since a reconnection never sets the database up again.
  ASSERT_TRUE(postgres.sql(R"(INSERT INTO \"Categories\" (id, name) VALUES (3, 'written while serving'))"));
  ASSERT_TRUE(postgres.stop());
  const auto lost = wait_for_status(*address, "/shop/Categories", 503, 15s);
  ASSERT_TRUE(lost.has_value());
  EXPECT_EQ(lost->status, 503) << lost->body;
  ASSERT_TRUE(postgres.start());
  const auto back = wait_for_status(*address, "/shop/Categories?$orderby=id", 200, 15s);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->status, 200) << back->body;
  EXPECT_NE(back->body.find(R"("id":3,"name":"written while serving")"), std::string::npos) << back->body;
  EXPECT_NE(back->body.find(R"("id":1,"name":"tools")"), std::string::npos) << back->body;
}

}  // namespace
}  // namespace vorel::server::testing
