#include "main/startup_records.hpp"

#include <gtest/gtest.h>
#include <vorel/platform/log_capture.hpp>

namespace vorel::server {
namespace {

using platform::DebugText;
using platform::LogField;
using platform::LogLevel;

// An open database whose connections are, or are not, verified.
class FixedConnection final : public backend::OpenedDatabase {
 public:
  explicit FixedConnection(bool unverified) : unverified_(unverified) {}
  backend::SeedCounts seed_counts() const override { return {}; }
  backend::ReseedOutcome reseed() override { return {}; }
  bool connection_unverified() const override { return unverified_; }

 private:
  bool unverified_;
};

constexpr std::string_view down_message = "the service's sets on these databases answer 503 until they are reached";

ServiceEntry service_named(std::string name, std::string root) {
  ServiceEntry entry;
  entry.name = std::move(name);
  entry.root = std::move(root);
  entry.built = std::make_shared<BuiltServiceSlot>();
  return entry;
}

std::vector<platform::CapturedEvent> server_events(const platform::LogCapture& capture) {
  std::vector<platform::CapturedEvent> events;
  for (auto& event : capture.events()) {
    if (event.target == "vorel_dezedor_server") events.push_back(std::move(event));
  }
  return events;
}

TEST(LogServiceLoaded, WarnsOfDownDatabasesThenReportsTheBuiltService) {
  std::vector<DatabaseEntry> databases(3);
  databases[0].name = "main";
  databases[0].reached = true;
  databases[1].name = "archive";
  databases[2].name = "audit";
  auto seeds = std::make_shared<DatabaseState>();
  seeds->seed_record = std::make_shared<const SeedRecord>(SeedRecord{{{{std::nullopt, "books"}, 4}}});

  ServiceEntry service = service_named("library", "/library");
  service.databases = {0, 1, 2};
  service.database_sets = {{seeds, {{"Books", "books", std::nullopt}}}};
  service.built->publish(std::make_shared<const BuiltService>(
      BuiltService{.name = "library",
                   .summary = ServiceSummary{.entity_sets = {"Books", "Authors"},
                                             .locales = {"de", "en"},
                                             .definition_files = 2,
                                             .server_rules = 5,
                                             .rules_not_enforced = 1,
                                             .metadata_diagnostics = 3}}));
  std::vector<ServiceEntry> services;
  services.push_back(std::move(service));

  platform::LogCapture capture;
  log_service_loaded(services, databases);
  const auto events = server_events(capture);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, LogLevel::warn);
  EXPECT_EQ(events[0].message, down_message);
  EXPECT_EQ(events[0].fields, (std::vector<LogField>{{"service", std::string("library")},
                                                     {"service_root", std::string("/library")},
                                                     {"databases_down", DebugText{R"(["archive", "audit"])"}}}));
  EXPECT_EQ(events[1].level, LogLevel::info);
  EXPECT_EQ(events[1].message, "service loaded");
  EXPECT_EQ(events[1].fields, (std::vector<LogField>{{"service", std::string("library")},
                                                     {"service_root", std::string("/library")},
                                                     {"definition_files", std::uint64_t{2}},
                                                     {"entity_sets", DebugText{R"(["Books", "Authors"])"}},
                                                     {"server_rules", std::uint64_t{5}},
                                                     {"rules_not_enforced", std::uint64_t{1}},
                                                     {"metadata_diagnostics", std::uint64_t{3}},
                                                     {"seeded", DebugText{R"({"Books": 4})"}},
                                                     {"locales", DebugText{R"(["de", "en"])"}}}));
}

TEST(LogServiceLoaded, SkipsServicesWithoutABuiltModelAndWarnsOnlyOfDownDatabases) {
  std::vector<DatabaseEntry> databases(1);
  databases[0].name = "main";
  databases[0].reached = true;
  ServiceEntry unbuilt = service_named("unbuilt", "/unbuilt");
  unbuilt.databases = {0};
  ServiceEntry stand_in = service_named("stand_in", "/stand-in");
  stand_in.built->publish(std::make_shared<const BuiltService>(BuiltService{.name = "stand_in"}));
  ServiceEntry reached = service_named("reached", "/reached");
  reached.databases = {0};
  reached.built->publish(std::make_shared<const BuiltService>(BuiltService{.name = "reached", .summary = ServiceSummary{}}));
  std::vector<ServiceEntry> services;
  services.push_back(std::move(unbuilt));
  services.push_back(std::move(stand_in));
  services.push_back(std::move(reached));

  platform::LogCapture capture;
  log_service_loaded(services, databases);
  const auto events = server_events(capture);
  ASSERT_EQ(events.size(), 1u) << "only the built service is reported, and its database is reached";
  EXPECT_EQ(events[0].message, "service loaded");
  EXPECT_EQ(std::get<std::string>(*events[0].field("service")), "reached");
  EXPECT_EQ(std::get<DebugText>(*events[0].field("seeded")).text, "{}");
  EXPECT_EQ(std::get<DebugText>(*events[0].field("entity_sets")).text, "[]");
}

TEST(LogDatabasesUnverified, CountsTheDatabasesWhoseConnectionIsNotVerified) {
  std::vector<DatabaseEntry> databases(4);
  databases[0].name = "plain";
  databases[0].state->opened = std::make_shared<FixedConnection>(true);
  databases[1].name = "verified";
  databases[1].state->opened = std::make_shared<FixedConnection>(false);
  databases[2].name = "not_reached";
  databases[3].name = "unchecked_tls";
  databases[3].state->opened = std::make_shared<FixedConnection>(true);

  {
    platform::LogCapture capture;
    log_databases_unverified(databases);
    const auto events = server_events(capture);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, LogLevel::warn);
    EXPECT_EQ(events[0].message,
              "2 database connection(s) are not verified (plaintext or TLS without certificate checks); set "
              "`tls: verify-full` for production");
    EXPECT_EQ(events[0].fields, (std::vector<LogField>{{"unverified", std::uint64_t{2}},
                                                       {"databases", DebugText{R"(["plain", "unchecked_tls"])"}}}));
  }
  databases[0].state->opened.reset();
  databases[3].state->opened = std::make_shared<FixedConnection>(false);
  platform::LogCapture capture;
  log_databases_unverified(databases);
  EXPECT_TRUE(server_events(capture).empty()) << "no warning when every connection is verified or absent";
}

}  // namespace
}  // namespace vorel::server
