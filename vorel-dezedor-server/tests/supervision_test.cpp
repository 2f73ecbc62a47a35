// Bringing databases up at start and after failures, the gate that answers requests meanwhile,
// the supervision loop, and releasing a replaced application.
#include <future>
#include <tuple>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <gtest/gtest.h>

#include <vorel/odata/engine_request.hpp>
#include <vorel/platform/log_capture.hpp>
#include <vorel/platform/testing/gate.hpp>
#include <vorel/platform/testing/scratch_dir.hpp>

#include "app/app.hpp"
#include "app/background.hpp"
#include "databases/availability.hpp"
#include "app/database_bring_up.hpp"
#include "databases/service_database.hpp"
#include "app/database_supervision.hpp"
#include "flaky_backend.hpp"
#include "http/service_engine.hpp"
#include "net/socket.hpp"
#include "service_build/prepared_service.hpp"

namespace vorel::server {
namespace {

using namespace std::chrono_literals;
using platform::testing::eventually;
using testing::flaky_control;

const std::string two_databases =
    "listen: 127.0.0.1:0\n"
    "services:\n"
    "  shop: {root: /shop, datasources: [defs], database: main, security: {default: open}}\n"
    "databases:\n"
    "  main: {kind: flaky, retry: {initial: 50ms, max: 200ms}}\n"
    "  spare: {kind: memory}\n"
    "health: {ping_interval_seconds: 0}\n";

class Supervision : public ::testing::Test {
 protected:
  Supervision() : dir_("supervision_test") {
    flaky_control().reset();
    dir_.write("defs/categories.ds.yaml",
               "id: Categories\nfields:\n  - {name: id, type: sequence, primaryKey: true}\n  - {name: name, type: text, length: 60}\n");
    dir_.write("defs/notes.ds.yaml",
               "id: Notes\ndatabase: spare\nfields:\n  - {name: id, type: sequence, primaryKey: true}\n  - {name: text, type: text, length: 60}\n");
  }

  std::expected<std::shared_ptr<App>, std::string> launch(const std::string& yaml, const App* running = nullptr) const {
    auto config = config::parse_config(yaml, (dir_.path() / "c.yaml").string());
    if (!config) return std::unexpected(config.error());
    auto addresses = resolve_listen_text("127.0.0.1:0");
    if (!addresses || addresses->empty()) return std::unexpected(std::string("no address"));
    auto app = launch_server(*config, addresses->front(), testing::flaky_registry(), running);
    if (!app) return std::unexpected(app.error());
    return std::shared_ptr<App>(std::move(*app));
  }

  static std::uint16_t status_of(const App& app, std::string target) {
    odata::EngineRequest request{.target = std::move(target)};
    return app.services.front().loaded()->engine->handle(request).status;
  }

  static std::string message_of(const App& app, std::string target) {
    odata::EngineRequest request{.target = std::move(target)};
    return app.services.front().loaded()->engine->handle(request).body;
  }

  static DatabaseEntry& database(App& app, std::string_view name) {
    for (DatabaseEntry& entry : app.databases) {
      if (entry.name == name) return entry;
    }
    throw std::logic_error("no such database");
  }

  static void step(App& app, std::string_view name) {
    const auto scope = platform::CancelScope::create();
    database_supervision_step(app, database(app, name), *scope);
  }

  platform::testing::ScratchDir dir_;
};

TEST_F(Supervision, ADatabaseDownAtStartAnswersTryAgainLaterWhileTheServicesOtherSetsAreServed) {
  platform::LogCapture log;
  flaky_control().open_fails = true;
  auto app = launch(two_databases);
  ASSERT_TRUE(app) << app.error();
  DatabaseEntry& main = database(**app, "main");
  EXPECT_EQ(main.state->current_status(), DatabaseStatus::unavailable);
  EXPECT_FALSE(main.reached);
  EXPECT_EQ(database(**app, "spare").state->current_status(), DatabaseStatus::available);
  {
    std::lock_guard lock(main.state->mutex);
    ASSERT_TRUE(main.state->down);
    EXPECT_EQ(main.state->down->cause, "refused");
  }
  EXPECT_EQ(log.events_with_message("database unavailable: its services answer 503 until it is reached").size(), 1u);

  EXPECT_EQ(status_of(**app, "/Categories"), 503);
  EXPECT_NE(message_of(**app, "/Categories").find("ConnectionLost"), std::string::npos);
  EXPECT_EQ(status_of(**app, "/Notes"), 200);

  // The next attempt opens it; the gate then forwards.
  flaky_control().open_fails = false;
  step(**app, "main");
  EXPECT_EQ(main.state->current_status(), DatabaseStatus::available);
  EXPECT_EQ(status_of(**app, "/Categories"), 200);
  EXPECT_EQ(log.events_with_message("database available again").size(), 1u);
  EXPECT_EQ(flaky_control().opens, 1);
}

TEST_F(Supervision, ARequiredDatabaseThatCannotBeReachedStopsTheStart) {
  flaky_control().open_fails = true;
  std::string yaml = two_databases;
  yaml.replace(yaml.find("kind: flaky,"), 12, "kind: flaky, required: true,");
  const auto app = launch(yaml);
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "databases.main: connection refused (test)");
}

TEST_F(Supervision, ARequiredDatabaseTakenOverByAReloadOnlyTurnsUnavailableWhenItFails) {
  std::string yaml = two_databases;
  yaml.replace(yaml.find("kind: flaky,"), 12, "kind: flaky, required: true,");
  auto running = launch(yaml);
  ASSERT_TRUE(running) << running.error();
  // The reload takes the open database over, then its catalog check fails.
  flaky_control().catalog_misses_tables = true;
  auto next = launch(yaml, running->get());
  ASSERT_TRUE(next) << next.error();
  DatabaseEntry& main = database(**next, "main");
  EXPECT_TRUE(main.taken_over);
  EXPECT_EQ(main.state->current_status(), DatabaseStatus::unavailable);
  EXPECT_EQ(flaky_control().opens, 1);
  // A first start with the same failure stops.
  const auto fresh = launch(yaml);
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error(), "databases.main: check: table `Categories` does not exist");
}

TEST_F(Supervision, ThePingIntervalIsFiveSecondsUnlessSetAndAtLeastOne) {
  const std::pair<std::string, std::chrono::seconds> cases[] = {
      {"", 5s}, {"health: {ping_interval_seconds: 0}\n", 1s}, {"health: {ping_interval_seconds: 7}\n", 7s}};
  for (const auto& [health, interval] : cases) {
    SCOPED_TRACE(health);
    std::string yaml = two_databases;
    yaml.replace(yaml.find("health:"), std::string::npos, health);
    auto app = launch(yaml);
    ASSERT_TRUE(app) << app.error();
    EXPECT_EQ((*app)->background.ping_interval, interval);
  }
}

TEST_F(Supervision, AFailedPingMarksTheDatabaseDownAndAGoodOneBringsItBackWithoutReopening) {
  auto app = launch(two_databases);
  ASSERT_TRUE(app) << app.error();
  DatabaseEntry& main = database(**app, "main");
  ASSERT_EQ(main.state->current_status(), DatabaseStatus::available);
  EXPECT_EQ(status_of(**app, "/Categories"), 200);

  flaky_control().ping_fails = true;
  step(**app, "main");
  EXPECT_EQ(main.state->current_status(), DatabaseStatus::unavailable);
  // The binding is still installed, but the gate reads the status first.
  EXPECT_EQ(status_of(**app, "/Categories"), 503);
  EXPECT_EQ(status_of(**app, "/Notes"), 200);
  {
    std::lock_guard lock(main.state->mutex);
    EXPECT_EQ(main.state->down->cause, "timeout");
  }

  flaky_control().ping_fails = false;
  const int binds = flaky_control().binds;
  step(**app, "main");
  EXPECT_EQ(main.state->current_status(), DatabaseStatus::available);
  EXPECT_EQ(status_of(**app, "/Categories"), 200);
  // Only pinged: neither opened (which would run its set-up again) nor bound again.
  EXPECT_EQ(flaky_control().opens, 1);
  EXPECT_EQ(flaky_control().binds, binds);
  EXPECT_EQ(flaky_control().catalog_reads, 1);
}

TEST_F(Supervision, AFieldMismatchIsASchemaFailureAndTheOpenDatabaseIsKept) {
  flaky_control().catalog_misses_tables = true;
  auto app = launch(two_databases);
  ASSERT_TRUE(app) << app.error();
  DatabaseEntry& main = database(**app, "main");
  EXPECT_EQ(main.state->current_status(), DatabaseStatus::unavailable);
  {
    std::lock_guard lock(main.state->mutex);
    ASSERT_TRUE(main.state->down);
    EXPECT_EQ(main.state->down->cause, "schema");
    EXPECT_TRUE(main.state->opened);
    EXPECT_FALSE(main.state->catalog);
  }
  auto result = bring_database_up(**app, main);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "check: table `Categories` does not exist");
  // The next attempts read the catalog again but do not open again.
  EXPECT_EQ(flaky_control().opens, 1);
  EXPECT_EQ(flaky_control().catalog_reads, 2);

  flaky_control().catalog_misses_tables = false;
  step(**app, "main");
  EXPECT_EQ(main.state->current_status(), DatabaseStatus::available);
  EXPECT_EQ(flaky_control().opens, 1);
}

constexpr std::string_view no_collation_warning =
    "text fields with no collation the configuration or the database catalog gives: they compare by code point with an "
    "explicit COLLATE, which an ordinary index does not serve; declare `collation:` on the field or the database";

TEST_F(Supervision, TextFieldsWithoutACollationAreNamedEachTimeTheDatabaseIsBroughtUp) {
  platform::LogCapture log;
  auto app = launch(two_databases);  // the flaky backend reads no catalog here
  ASSERT_TRUE(app) << app.error();
  auto warned = log.events_with_message(no_collation_warning);
  ASSERT_EQ(warned.size(), 2u);  // one per database, each naming only its own sets
  EXPECT_EQ(warned[0].level, platform::LogLevel::warn);
  EXPECT_EQ(std::get<std::string>(*warned[0].field("service")), "shop");
  EXPECT_EQ(std::get<std::string>(*warned[0].field("database")), "main");
  EXPECT_EQ(std::get<std::string>(*warned[0].field("fields")), "Categories.name");
  EXPECT_EQ(std::get<std::string>(*warned[1].field("fields")), "Notes.text");
  ASSERT_TRUE(bring_database_up(**app, database(**app, "main")));
  EXPECT_EQ(log.events_with_message(no_collation_warning).size(), 3u);
}

TEST_F(Supervision, CollationsTheCatalogGivesRebuildTheServiceOnceAndAreNotWarnedAbout) {
  platform::LogCapture log;
  flaky_control().read_catalog = true;
  flaky_control().text_collation = "NOCASE";
  auto app = launch(two_databases);
  ASSERT_TRUE(app) << app.error();
  ASSERT_EQ(database(**app, "main").state->current_status(), DatabaseStatus::available);
  // Only the memory database's field is left without one.
  const auto warned = log.events_with_message(no_collation_warning);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(std::get<std::string>(*warned[0].field("fields")), "Notes.text");
  {
    std::lock_guard lock((*app)->services.front().prepared->mutex);
    const auto& learned = (*app)->services.front().prepared->discovered_collations;
    ASSERT_EQ(learned.size(), 1u);
    EXPECT_EQ(learned.begin()->first, (std::pair<std::string, std::string>{"Categories", "name"}));
    EXPECT_EQ(learned.begin()->second, "NOCASE");
  }
  // The rebuilt service serves through the same gates.
  EXPECT_EQ(status_of(**app, "/Categories"), 200);
  // The same catalog again: bound again, but not rebuilt.
  const auto built = (*app)->services.front().loaded();
  ASSERT_TRUE(bring_database_up(**app, database(**app, "main")));
  EXPECT_EQ((*app)->services.front().loaded(), built);
}

TEST_F(Supervision, AnEmptyColumnCollationGetsNoneAndAMissingOneTakesTheDatabaseDefault) {
  struct Case {
    std::optional<std::string> column;
    std::optional<std::string> database_default;
    bool warned;
  };
  const Case cases[] = {{"", "C", true}, {std::nullopt, "C", false}, {std::nullopt, "", true}, {std::nullopt, std::nullopt, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column.value_or("(none)") + " / " + c.database_default.value_or("(none)"));
    flaky_control().reset();
    flaky_control().read_catalog = true;
    flaky_control().text_collation = c.column;
    flaky_control().default_collation = c.database_default;
    platform::LogCapture log;
    auto app = launch(two_databases);
    ASSERT_TRUE(app) << app.error();
    bool categories_warned = false;
    for (const auto& event : log.events_with_message(no_collation_warning)) {
      categories_warned = categories_warned || std::get<std::string>(*event.field("fields")) == "Categories.name";
    }
    EXPECT_EQ(categories_warned, c.warned);
  }
}

TEST_F(Supervision, AStepDoesNothingOnceItsScopeIsCancelled) {
  flaky_control().open_fails = true;
  auto app = launch(two_databases);
  ASSERT_TRUE(app) << app.error();
  flaky_control().open_fails = false;
  const auto scope = platform::CancelScope::create();
  scope->cancel();
  database_supervision_step(**app, database(**app, "main"), *scope);
  EXPECT_EQ(database(**app, "main").state->current_status(), DatabaseStatus::unavailable);
  EXPECT_EQ(flaky_control().opens, 0);
}

// An io_context on a thread of its own, like the server's runtime.
class Runtime {
 public:
  Runtime() : work_(context_.get_executor()), thread_([this] { context_.run(); }) {}
  ~Runtime() {
    work_.reset();
    context_.stop();
    thread_.join();
  }
  boost::asio::any_io_executor executor() { return context_.get_executor(); }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

TEST_F(Supervision, TheLoopNoticesALostDatabaseBringsItBackAndEndsWithTheApplication) {
  platform::LogCapture log;
  auto launched = launch(two_databases);
  ASSERT_TRUE(launched) << launched.error();
  std::shared_ptr<App> app = std::move(*launched);
  std::shared_ptr<DatabaseState> main = database(*app, "main").state;
  Runtime runtime;
  start_application_tasks(runtime.executor(), app);

  // Pinged every second: a lost database is noticed at the next ping.
  flaky_control().ping_fails = true;
  ASSERT_TRUE(eventually([&] { return main->current_status() == DatabaseStatus::unavailable; }, 5s));
  EXPECT_EQ(status_of(*app, "/Categories"), 503);
  // While down it is tried on its back-off (50 ms, then up to 200 ms), not at the ping interval.
  ASSERT_TRUE(eventually([&] { return main->failed_attempts() >= 4; }, 3s));
  flaky_control().ping_fails = false;
  ASSERT_TRUE(eventually([&] { return main->current_status() == DatabaseStatus::available; }, 3s));
  EXPECT_EQ(status_of(*app, "/Categories"), 200);
  EXPECT_EQ(flaky_control().opens, 1);
  EXPECT_EQ(log.events_with_message("database available again").size(), 1u);

  // The loops hold the application until its stop signal ends them.
  EXPECT_GT(app.use_count(), 1);
  app->background.stop_channel->stop();
  EXPECT_TRUE(eventually([&] { return app.use_count() == 1; }, 5s));
}

TEST_F(Supervision, AStepThatThrowsDoesNotEndTheLoop) {
  platform::LogCapture log;
  flaky_control().open_fails = true;
  auto launched = launch(two_databases);
  ASSERT_TRUE(launched) << launched.error();
  std::shared_ptr<App> app = std::move(*launched);
  std::shared_ptr<DatabaseState> main = database(*app, "main").state;
  flaky_control().open_throws = true;
  Runtime runtime;
  start_application_tasks(runtime.executor(), app);
  // Each throwing step counts as a failed attempt and waits out its back-off (50 ms doubling to
  // 200 ms), so a few hundred milliseconds see a handful of steps, not a spinning loop.
  ASSERT_TRUE(eventually([&] { return main->failed_attempts() >= 3; }, 5s));
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(main->failed_attempts(), 10u);
  const auto changed = log.events_with_message("database still unavailable, for another cause");
  ASSERT_FALSE(changed.empty());
  const std::string error = std::get<std::string>(*changed.front().field("error"));
  EXPECT_TRUE(error.starts_with("the supervision step failed: ")) << error;
  EXPECT_NE(error.find("a backend fault (test)"), std::string::npos) << error;
  flaky_control().open_throws = false;
  flaky_control().open_fails = false;
  ASSERT_TRUE(eventually([&] { return main->current_status() == DatabaseStatus::available; }, 5s));
  app->background.stop_channel->stop();
  EXPECT_TRUE(eventually([&] { return app.use_count() == 1; }, 5s));
}

TEST_F(Supervision, AStopSignalSetBeforeTheLoopsStartEndsThemWithoutAStep) {
  flaky_control().open_fails = true;
  auto launched = launch(two_databases);
  ASSERT_TRUE(launched) << launched.error();
  std::shared_ptr<App> app = std::move(*launched);
  const std::uint64_t failures = database(*app, "main").state->failed_attempts();
  app->background.stop_channel->stop();
  Runtime runtime;
  start_application_tasks(runtime.executor(), app);
  EXPECT_TRUE(eventually([&] { return app.use_count() == 1; }, 5s));
  EXPECT_EQ(database(*app, "main").state->failed_attempts(), failures);
}

TEST_F(Supervision, ARetiredApplicationIsReleasedAfterItsLoopsAndItsLastRequestLetGo) {
  auto launched = launch(two_databases);
  ASSERT_TRUE(launched) << launched.error();
  std::shared_ptr<App> app = std::move(*launched);
  Runtime runtime;
  start_application_tasks(runtime.executor(), app);
  std::weak_ptr<App> watched = app;
  // A request still running on the old application holds its service.
  std::shared_ptr<const BuiltService> in_flight = app->services.front().loaded();
  ASSERT_TRUE(in_flight);

  retire_application(std::move(app));
  EXPECT_TRUE(app == nullptr);
  // The loops end on the stop signal; the application waits for the request.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(watched.expired());
  in_flight.reset();
  EXPECT_TRUE(eventually([&] { return watched.expired(); }, 5s));
}

TEST_F(Supervision, TheGateDescribesTablesWithoutABindingAndRefusesWork) {
  auto state = std::make_shared<DatabaseState>("main");
  ServiceDatabase gate(state);
  const ir::SourceRef table{ir::SharedText("Categories"), ir::SharedText("main")};
  EXPECT_EQ(gate.capabilities(table), nullptr);
  const auto facts = gate.table_facts(table);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->query, nullptr);
  EXPECT_EQ(facts, gate.table_facts(ir::SourceRef{ir::SharedText("Other"), ir::SharedText("main")}));
  const auto begun = gate.begin(backend::ExecContext{}, std::nullopt);
  ASSERT_FALSE(begun);
  const auto* lost = begun.error().get_if<ir::ExecError::ConnectionLost>();
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->text.view(), "the data is unavailable; try again later");
  bool ran = false;
  gate.with_session([&] { ran = true; });
  EXPECT_TRUE(ran);
  state->status = DatabaseStatus::available;  // available but never bound: still refused
  EXPECT_FALSE(gate.begin(backend::ExecContext{}, std::nullopt));
}

// A binding that records which of its operations ran.
class RecordingBinding final : public backend::Backend {
 public:
  explicit RecordingBinding(std::vector<std::string>& calls) : calls_(calls) {}
  planner::CapabilitiesRef capabilities(const ir::SourceRef&) const override {
    calls_.push_back("capabilities");
    return caps_;
  }
  std::shared_ptr<const backend::TableFacts> table_facts(const ir::SourceRef&) const override {
    calls_.push_back("table_facts");
    return facts_;
  }
  std::expected<backend::RowStreamPtr, ir::ExecError> run(const ir::Fragment&, std::vector<backend::BoundInput>,
                                                          const backend::ExecContext&, backend::Transaction*) const override {
    calls_.push_back("run");
    return std::unexpected(ir::ExecError(ir::ExecError::Timeout{}));
  }
  std::expected<backend::TransactionPtr, ir::ExecError> begin(const backend::ExecContext&,
                                                              std::optional<backend::IsolationLevel>) const override {
    calls_.push_back("begin");
    return std::unexpected(ir::ExecError(ir::ExecError::Timeout{}));
  }
  void with_session(const std::function<void()>& work) const override {
    calls_.push_back("with_session");
    work();
  }
  std::expected<std::optional<std::vector<backend::DrainedResult>>, ir::ExecError> run_group_statement(
      std::span<const backend::GroupMember>, const backend::ExecContext&, backend::Transaction&) const override {
    calls_.push_back("run_group_statement");
    return std::vector<backend::DrainedResult>{};
  }

  const planner::CapabilitiesRef caps_ = std::make_shared<planner::BackendCapabilities>();
  const std::shared_ptr<const backend::TableFacts> facts_ = std::make_shared<backend::TableFacts>();

 private:
  std::vector<std::string>& calls_;
};

class NoTransaction final : public backend::Transaction {
 public:
  std::expected<void, ir::ExecError> commit() override { return {}; }
  std::expected<void, ir::ExecError> rollback() override { return {}; }
};

TEST_F(Supervision, TheGateForwardsToItsBindingOnlyWhileTheDatabaseIsAvailable) {
  std::vector<std::string> calls;
  auto state = std::make_shared<DatabaseState>("main");
  ServiceDatabase gate(state);
  auto binding = std::make_shared<RecordingBinding>(calls);
  gate.install(binding);
  const ir::SourceRef table{ir::SharedText("Categories"), ir::SharedText("main")};
  const ir::Fragment fragment{};
  NoTransaction transaction;
  const auto exercise = [&] {
    calls.clear();
    const auto ran = gate.run(fragment, {}, backend::ExecContext{}, nullptr);
    const auto begun = gate.begin(backend::ExecContext{}, std::nullopt);
    const auto grouped = gate.run_group_statement({}, backend::ExecContext{}, transaction);
    bool worked = false;
    gate.with_session([&] { worked = true; });
    EXPECT_TRUE(worked);
    EXPECT_TRUE(grouped.has_value());
    const auto* lost = ran ? nullptr : ran.error().get_if<ir::ExecError::ConnectionLost>();
    return std::tuple(lost != nullptr, grouped.has_value() && grouped->has_value(), !begun);
  };

  // Not yet known (the start has not finished), then down: refused, though a binding is installed.
  for (const DatabaseStatus status : {DatabaseStatus::unknown, DatabaseStatus::unavailable}) {
    state->status = status;
    EXPECT_EQ(exercise(), std::tuple(true, false, true));
    EXPECT_TRUE(calls.empty()) << ::testing::PrintToString(calls);
    // Describing tables still asks the binding: planning goes on while the database is down.
    EXPECT_EQ(gate.capabilities(table), binding->caps_);
    EXPECT_EQ(gate.table_facts(table), binding->facts_);
  }

  state->status = DatabaseStatus::available;
  EXPECT_EQ(exercise(), std::tuple(false, true, true));
  EXPECT_EQ(calls, (std::vector<std::string>{"run", "begin", "run_group_statement", "with_session"}));

  // A planned group on a database that is down hands its transaction back untouched.
  state->status = DatabaseStatus::unavailable;
  backend::TransactionPtr owned = std::make_unique<NoTransaction>();
  backend::Transaction* const raw = owned.get();
  const auto answer = gate.run_planned_group_statement({}, backend::ExecContext{}, std::move(owned));
  EXPECT_EQ(answer.handed_back.get(), raw);
  EXPECT_FALSE(answer.results.has_value());
}

}  // namespace
}  // namespace vorel::server
