// The application build's later steps: which refusal wins when several sections are at fault,
// and what a successful build keeps for the code that reads it later.
#include <gtest/gtest.h>

#include <vorel/config/job_checks.hpp>
#include <vorel/config/reactions.hpp>
#include <vorel/observe/server_metrics.hpp>
#include <vorel/platform/testing/scratch_dir.hpp>

#include "fake_backends.hpp"
#include "app/app.hpp"
#include "app/app_build.hpp"
#include "app/script_libraries.hpp"
#include "net/socket.hpp"

namespace vorel::server {
namespace {

const std::string open_service = "services: {demo: {root: /demo, datasources: [defs], security: {default: open}}}\n";
const std::string databases = "databases: {main: {kind: memory}, pg: {kind: postgres, url_env: PG}}\n";
const std::string good_files = "files:\n  in: {root: in}\n";
const std::string bad_files = "files:\n  in: {root: nowhere}\n";
const std::string good_reaction = "reactions:\n  r: {on: {files: in}, run: {script: r.ts, function: run}}\n";
const std::string bad_reaction = "reactions:\n  r: {on: {files: nope}, run: {script: r.ts, function: run}}\n";
const std::string bad_job =
    "jobs:\n  j: {state: {database: nope, schema: jc}, schedule: {every: 1m}, script: {file: job.py, function: poll}, "
    "apply: {schema: app, function: take}}\n";
const std::string good_job =
    "jobs:\n  j: {state: {database: pg, schema: jc}, schedule: {every: 1m}, script: {file: job.py, function: poll}, "
    "apply: {schema: app, function: take}}\n";

class AppBuildSteps : public ::testing::Test {
 protected:
  AppBuildSteps() : dir_("app_build_steps_test") {
    dir_.write("in/a.txt", "a");
    dir_.write("r.ts", "export function run() {}");
    dir_.write("job.py", "def poll(): pass\n");
  }

  config::Config config_from(const std::string& yaml) const {
    auto config = config::parse_config(yaml, (dir_.path() / "c.yaml").string());
    EXPECT_TRUE(config.has_value()) << config.error();
    return config.value_or(config::Config{});
  }

  std::expected<void, std::string> build(const std::string& yaml, App& app) const {
    auto addresses = resolve_listen_text("127.0.0.1:8080");
    EXPECT_TRUE(addresses && !addresses->empty());
    return build_application(config_from(yaml), addresses->front(), testing::test_backend_registry(), app);
  }

  std::string d(const std::string& relative) const { return (dir_.path() / relative).string(); }

  platform::testing::ScratchDir dir_;
};

TEST_F(AppBuildSteps, TheEarlierStepsRefusalWinsOverALaterOne) {
  struct Case {
    std::string label;
    std::string yaml;
    std::string message;
  };
  const std::string files_refusal = "files.in.root: " + d("nowhere") + ": No such file or directory";
  const std::string libraries_refusal = "libraries.dir: " + d("nolibs") + ": No such file or directory";
  const std::string reaction_refusal = "reactions.r.on.files: no files connection `nope` (configured: in)";
  const Case cases[] = {
      {"stream stores before the seed files",
       "services: {demo: {root: /demo, datasources: [defs], seed: gone.json}}\n" + databases +
           "stream_stores: {s: {root_env: VOREL_TEST_UNSET_STORE_ROOT}}\n",
       "stream_stores.s"},
      {"seed files before the script libraries",
       "services: {demo: {root: /demo, datasources: [defs], seed: gone.json}}\n" + databases +
           "libraries: {dir: nolibs}\n",
       "services.demo.seed: "},
      {"script libraries before files connections", open_service + databases + "libraries: {dir: nolibs}\n" + bad_files,
       libraries_refusal},
      {"files connections before reactions", open_service + databases + bad_files + bad_reaction, files_refusal},
      {"files connections before jobs", open_service + databases + bad_files + bad_job, files_refusal},
      {"reactions before jobs", open_service + databases + good_files + bad_reaction + bad_job, reaction_refusal},
      {"jobs last", open_service + databases + good_files + good_reaction + bad_job, "jobs.j: unknown state database"},
  };
  for (const Case& c : cases) {
    App app;
    const auto built = build(c.yaml, app);
    ASSERT_FALSE(built.has_value()) << c.label;
    EXPECT_EQ(built.error().substr(0, c.message.size()), c.message) << c.label << ": " << built.error();
  }
}

// Which `changes` keys a tracked database takes and which databases hold jobs' state are the
// backend's answers (the stand-ins give those of PostgreSQL and MariaDB), not the kind's name.
TEST_F(AppBuildSteps, TheBackendsAnswersDecideChangeKeysAndJobState) {
  const std::string service = "services: {demo: {root: /demo, datasources: [in]}}\n";
  const auto job_in = [](const std::string& database) {
    return "jobs:\n  j: {state: {database: " + database +
           ", schema: jc}, schedule: {every: 1m}, script: {file: job.py, function: poll}, "
           "apply: {schema: app, function: take}}\n";
  };
  struct Case {
    std::string label;
    std::string yaml;
    std::string message;  // empty when the build succeeds
  };
  const Case cases[] = {
      {"a replication slot", service + "databases: {pg: {kind: postgres, url_env: U, changes: {slot: s}}}\n", ""},
      {"a reader id on a slot backend",
       service + "databases: {pg: {kind: postgres, url_env: U, changes: {reader_server_id: 3}}}\n",
       "databases.pg.changes.reader_server_id is only for MariaDB"},
      {"a binary-log reader without its id", service + "databases: {m: {kind: mariadb, url_env: U, database: app, changes: on}}\n",
       "databases.m.changes.reader_server_id must be a positive MariaDB reader ID"},
      {"a slot on a backend without change capture",
       service + "databases: {l: {kind: sqlite, url_file: a.db, changes: {slot: s}}}\n",
       "databases.l.changes.slot is only for PostgreSQL"},
      {"job state in a backend that holds it",
       service + "databases: {pg: {kind: postgres, url_env: U}}\n" + job_in("pg"), ""},
      {"job state in a backend that does not",
       service + "databases: {m: {kind: mariadb, url_env: U, database: app}}\n" + job_in("m"),
       "jobs.j: state requires a writable existing PostgreSQL database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    App app;
    const auto built = build(c.yaml, app);
    EXPECT_EQ(built.has_value() ? std::string() : built.error(), c.message);
  }
}

TEST_F(AppBuildSteps, KeepsEachStepsResultForTheCodeThatReadsIt) {
  App app;
  const auto built = build(open_service + databases + "stream_stores: {uploads: {root: up}}\n" + good_files +
                               good_reaction + good_job,
                           app);
  ASSERT_TRUE(built.has_value()) << built.error();

  ASSERT_NE(app.configuration.stream_stores, nullptr);
  ASSERT_EQ(app.configuration.stream_stores->size(), 1U);
  EXPECT_TRUE(std::filesystem::is_directory(app.configuration.stream_stores->at("uploads").root));

  ASSERT_NE(app.configuration.files_connections, nullptr);
  ASSERT_EQ(app.configuration.files_connections->count("in"), 1U);
  EXPECT_EQ(app.configuration.files_connections->at("in").root, std::filesystem::canonical(d("in")));

  ASSERT_NE(app.configuration.reactions, nullptr);
  ASSERT_EQ(app.configuration.reactions->reactions.size(), 1U);
  EXPECT_EQ(app.configuration.reactions->reactions.front().name, "r");
  EXPECT_EQ(app.configuration.reactions->reactions.front().files, "in");

  ASSERT_NE(app.configuration.checked_jobs, nullptr);
  ASSERT_EQ(app.configuration.checked_jobs->jobs.size(), 1U);
  EXPECT_EQ(app.configuration.checked_jobs->jobs.front().name, "j");
  ASSERT_EQ(app.configuration.checked_jobs->stores.size(), 1U);
  EXPECT_EQ(app.configuration.checked_jobs->stores.front().database, "pg");

  ASSERT_NE(app.configuration.script_libraries, nullptr);
  EXPECT_TRUE(app.configuration.script_libraries->modules.empty());

  // The job runner follows the checked jobs by name.
  ASSERT_NE(app.background.jobs, nullptr);
  EXPECT_EQ(*app.background.jobs, std::vector<std::string>{"j"});

  // One record per database, in name order, each with its backend, followed by the metric instruments.
  ASSERT_EQ(app.databases.size(), 2U);
  EXPECT_EQ(app.databases[0].name, "main");
  EXPECT_EQ(app.databases[0].provider->name(), "memory");
  EXPECT_EQ(app.databases[1].name, "pg");
  EXPECT_EQ(app.databases[1].effective_schema, "public");
  ASSERT_NE(app.telemetry.server_metrics, nullptr);
  std::lock_guard lock(app.telemetry.server_metrics->databases->first);
  ASSERT_EQ(app.telemetry.server_metrics->databases->second.size(), 2U);
  EXPECT_EQ(app.telemetry.server_metrics->databases->second[1].lock()->name(), "pg");
}

TEST_F(AppBuildSteps, SectionsLeftOutGiveNoFilesConnectionsAndNoJobs) {
  App app;
  const auto built = build(open_service + databases, app);
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(app.configuration.files_connections, nullptr);
  EXPECT_EQ(app.configuration.checked_jobs, nullptr);
  ASSERT_NE(app.configuration.reactions, nullptr);
  EXPECT_TRUE(app.configuration.reactions->reactions.empty());
  ASSERT_NE(app.configuration.stream_stores, nullptr);
  EXPECT_TRUE(app.configuration.stream_stores->empty());
}

TEST_F(AppBuildSteps, ScriptLibrariesAreGatheredAndCompiledOnlyWithACompiler) {
  dir_.write("libs/tools.mjs", "export const t = 1;");
  const config::LibrariesSection libraries{.dir = "libs", .modules = {}};

  const auto gathered = compile_script_libraries(libraries, dir_.path());
  ASSERT_TRUE(gathered.has_value()) << gathered.error();
  ASSERT_EQ(gathered->modules.size(), 1U);
  EXPECT_EQ(gathered->modules.front().name, "tools");
  EXPECT_FALSE(gathered->compiled);

  std::size_t seen = 0;
  const auto compiled = compile_script_libraries(libraries, dir_.path(), [&](const auto& modules) {
    seen = modules.size();
    return std::expected<void, std::string>{};
  });
  ASSERT_TRUE(compiled.has_value()) << compiled.error();
  EXPECT_EQ(seen, 1U);
  EXPECT_TRUE(compiled->compiled);

  const auto refused = compile_script_libraries(libraries, dir_.path(), [](const auto&) {
    return std::expected<void, std::string>(std::unexpected(std::string("tools.mjs:1: unexpected token")));
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "tools.mjs:1: unexpected token");

  bool called = false;
  const auto none = compile_script_libraries({}, dir_.path(), [&](const auto&) {
    called = true;
    return std::expected<void, std::string>{};
  });
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->modules.empty());
  EXPECT_FALSE(called);
}

TEST_F(AppBuildSteps, AServiceLimitRefusalStopsTheStartBeforeTheSignInRefusal) {
  auto addresses = resolve_listen_text("0.0.0.0:8080");
  ASSERT_TRUE(addresses && !addresses->empty());
  const config::Config config = config_from(
      "services: {demo: {root: /demo, datasources: [defs], limits: {max_lambda_depth: 0}}}\n"
      "databases: {main: {kind: memory}}\nauth: {kind: dev-headers}\n");
  const auto launched = launch_server(config, addresses->front(), testing::test_backend_registry());
  ASSERT_FALSE(launched.has_value());
  EXPECT_EQ(launched.error(), "services.demo: limits.max_lambda_depth: must be at least 1");
}

TEST_F(AppBuildSteps, EveryServiceKeepsItsResolvedLimits) {
  auto addresses = resolve_listen_text("127.0.0.1:8080");
  ASSERT_TRUE(addresses && !addresses->empty());
  const config::Config config = config_from(
      "services:\n  a: {root: /a, datasources: [defs], limits: {max_orderby_items: 7}}\n  b: {root: /b, datasources: [defs]}\n"
      "databases: {main: {kind: memory}}\nlimits: {max_orderby_items: 9}\n");
  const auto launched = launch_server(config, addresses->front(), testing::test_backend_registry());
  ASSERT_TRUE(launched.has_value()) << launched.error();
  ASSERT_EQ((*launched)->services.size(), 2U);
  EXPECT_EQ((*launched)->services[0].name, "a");
  EXPECT_EQ((*launched)->services[0].limits.max_orderby_items, 7U);
  EXPECT_EQ((*launched)->services[1].limits.max_orderby_items, 9U);
}

}  // namespace
}  // namespace vorel::server
