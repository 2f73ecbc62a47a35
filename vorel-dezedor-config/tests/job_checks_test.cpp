#include <vorel/config/job_checks.hpp>

#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <vorel/platform/testing/fake_env.hpp>

namespace vorel::config {
namespace {

using platform::testing::fake_env;
using platform::testing::lookup;

// The stand-in answer of the backends: only a `postgres` database holds jobs' state.
bool holds_state(std::string_view kind) { return kind == "postgres"; }

const std::string databases =
    "databases:\n  pg: {kind: postgres, url_env: PG}\n  ro: {kind: postgres, url_env: PG, read_only: true}\n"
    "  fresh: {kind: postgres, url_env: PG, setup: recreate}\n  maria: {kind: mariadb, url_env: M}\n";

// One job named `name`; `extra` adds keys after the four required ones.
std::string job(const std::string& name, const std::string& extra = "", const std::string& every = "1m",
                const std::string& file = "job.py", const std::string& state = "pg") {
  return "  '" + name + "': {state: {database: " + state + ", schema: jc}, schedule: {every: " + every +
         "}, script: {file: '" + file + "', function: poll}, apply: {schema: app, function: take}" + extra + "}\n";
}

Config config_from(const std::string& jobs, const std::string& extra = "") {
  auto config = parse_config("services: {demo: {datasources: []}}\n" + databases + "jobs:\n" + jobs + extra, "dir/c.yaml");
  EXPECT_TRUE(config.has_value()) << config.error();
  return config.value_or(Config{});
}

struct BadJob {
  std::string jobs;
  std::string message;
};

TEST(ValidateJobs, RefusesTheFirstFaultyJobByName) {
  const BadJob cases[] = {
      {job("j", "", "1m", "job.py", "nope"), "jobs.j: unknown state database"},
      {job("j", "", "1m", "job.py", "maria"), "jobs.j: state requires a writable existing PostgreSQL database"},
      {job("j", "", "1m", "job.py", "ro"), "jobs.j: state requires a writable existing PostgreSQL database"},
      {job("j", "", "1m", "job.py", "fresh"), "jobs.j: state requires a writable existing PostgreSQL database"},
      {job("a job"), "jobs.a job: invalid job name or SQL identifier"},
      {job(std::string(129, 'j')), "jobs." + std::string(129, 'j') + ": invalid job name or SQL identifier"},
      {"  j: {state: {database: pg, schema: jc}, schedule: {every: 1m}, script: {file: a.py, function: f}, "
       "apply: {schema: app, function: " + std::string(64, 'f') + "}}\n",
       "jobs.j: invalid job name or SQL identifier"},
      {"  j: {state: {database: pg, schema: ''}, schedule: {every: 1m}, script: {file: a.py, function: f}, "
       "apply: {schema: app, function: f}}\n",
       "jobs.j: invalid job name or SQL identifier"},
      {job("j", "", "249ms"), "jobs.j: schedule interval, timeout or alert threshold is out of range"},
      {job("j", "", "721h"), "jobs.j: schedule interval, timeout or alert threshold is out of range"},
      {job("j", ", timeout: 99ms"), "jobs.j: schedule interval, timeout or alert threshold is out of range"},
      {job("j", ", timeout: 301s"), "jobs.j: schedule interval, timeout or alert threshold is out of range"},
      {job("j", ", alert_after: 0ms"), "jobs.j: schedule interval, timeout or alert threshold is out of range"},
      {job("j", ", history: {failed: {}}"), "jobs.j: a history policy needs max_age or max_records"},
      {job("j", "", "1m", "job.PY"), "jobs.j: scheduled jobs require a Python file"},
      {job("j", "", "1m", "job"), "jobs.j: scheduled jobs require a Python file"},
      {job("j", "", "1m", ".py"), "jobs.j: scheduled jobs require a Python file"},
      {job("j", "", "1m", "py.d/job"), "jobs.j: scheduled jobs require a Python file"},
      {job("b", "", "1s", "b.ts") + job("a", "", "1ms"),
       "jobs.a: schedule interval, timeout or alert threshold is out of range"},
  };
  for (const auto& [jobs, message] : cases) {
    SCOPED_TRACE(message);
    auto config = parse_config("services: {demo: {datasources: []}}\n" + databases + "jobs:\n" + jobs, "c.yaml");
    std::string error;
    if (!config) {
      error = config.error().substr(std::string("c.yaml: ").size());
      error = error.substr(0, error.find(" at line"));
    } else {
      auto checked = validate_jobs(*config, {}, holds_state, lookup);
      ASSERT_FALSE(checked.has_value());
      error = checked.error();
    }
    EXPECT_EQ(error, message);
  }
}

TEST(ValidateJobs, RefusesScriptLimitsThatDoNotApplyToPython) {
  const Config config = config_from(
      "  j: {state: {database: pg, schema: jc}, schedule: {every: 1m}, apply: {schema: a, function: f},\n"
      "      script: {file: j.py, function: poll, limits: {stackKiB: 9}}}\n");
  auto checked = validate_jobs(config, {}, holds_state, lookup);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(),
            "jobs.j: DataSource `j`: script.limits: `stackKiB` does not apply to a Python script (limits: memoryMiB, "
            "runMs, turnMs, hostCalls, decimalCalls, recursion, printBytes)");

  const Config bad_ceilings = config_from(job("j"), "scripts: {ceilings: {runMs: -1}}\n");
  EXPECT_EQ(validate_jobs(bad_ceilings, {}, holds_state, lookup).error(), "scripts.ceilings: `runMs` must be a positive integer");
}

TEST(ValidateJobs, AcceptsTheBoundsAndDerivesLeasesAndStores) {
  fake_env.clear();
  const Config config = config_from(
      job("b.2", ", timeout: 300s, history: {failed: ~, succeeded: {max_records: 0}}", "720h") +
      "  a-1: {state: {database: pg, schema: jc}, schedule: {every: 250ms}, apply: {schema: app, function: take},\n"
      "        script: {file: sub/a.py, function: poll, limits: {runMs: 99999}}}\n" +
      "  c: {state: {database: pg, schema: other}, schedule: {every: 1s}, script: {file: c.py, function: f},\n"
      "          apply: {schema: 'x\"y', function: f}, timeout: 100ms}\n",
      "scripts: {ceilings: {runMs: 3000}}\n");
  auto checked = validate_jobs(config, {}, holds_state, lookup);
  ASSERT_TRUE(checked.has_value()) << checked.error();
  ASSERT_EQ(checked->jobs.size(), 3u);
  const CheckedJob& a = checked->jobs[0];
  EXPECT_EQ(a.name, "a-1");
  EXPECT_EQ(a.lease_ms, 32000);  // the default 20 s timeout plus 12 s
  EXPECT_EQ(a.apply_function, "\"app\".\"take\"");
  EXPECT_EQ(a.script.path, "dir/sub/a.py");
  EXPECT_EQ(a.script.limits.run_ms, 3000u);  // lowered to the ceiling, silently
  EXPECT_TRUE(a.script.warnings.empty());
  EXPECT_EQ(checked->jobs[1].lease_ms, 312000);
  EXPECT_EQ(checked->jobs[2].apply_function, "\"x\"\"y\".\"f\"");
  EXPECT_EQ(checked->jobs[2].lease_ms, 12100);

  ASSERT_EQ(checked->stores.size(), 2u);
  EXPECT_EQ(checked->stores[0].schema, "jc");
  EXPECT_EQ(checked->stores[0].names, (std::vector<std::string>{"a-1", "b.2"}));
  EXPECT_EQ(checked->stores[1].schema, "other");
  EXPECT_FALSE(checked->stores[0].require_tls);
}

TEST(ValidateJobs, ProbesEachScriptAndSettlesTheStoresTls) {
  const Config config = config_from(job("j"), "startup: {require_tls: true}\n");
  std::vector<std::string> probed;
  const JobScriptProbe probe = [&](std::string_view name, const ScriptDeclaration& script, std::string_view function) {
    probed.push_back(fmt::format("{} {} {}", name, script.path.string(), function));
    return std::expected<void, std::string>();
  };
  fake_env.clear();
  auto checked = validate_jobs(config, probe, holds_state, lookup);
  ASSERT_TRUE(checked.has_value()) << checked.error();
  EXPECT_EQ(probed, std::vector<std::string>{"j dir/job.py poll"});
  EXPECT_TRUE(checked->stores[0].require_tls);

  fake_env = {{"VOREL_DEZEDOR_REQUIRE_TLS", "0"}};
  EXPECT_FALSE(validate_jobs(config, probe, holds_state, lookup)->stores[0].require_tls);
  fake_env = {{"VOREL_DEZEDOR_REQUIRE_TLS", "maybe"}};
  EXPECT_EQ(validate_jobs(config, probe, holds_state, lookup).error(), "VOREL_DEZEDOR_REQUIRE_TLS: `maybe` is not 1, 0, true or false");
  fake_env.clear();

  const JobScriptProbe failing = [](std::string_view, const ScriptDeclaration&, std::string_view) {
    return std::expected<void, std::string>(std::unexpect, "DataSource `j`: script: no function `poll`");
  };
  EXPECT_EQ(validate_jobs(config, failing, holds_state, lookup).error(), "jobs.j: DataSource `j`: script: no function `poll`");
}

TEST(ValidateJobs, NoJobsChecksNothing) {
  auto config = parse_config("services: {demo: {datasources: []}}\ndatabases: {m: {kind: memory}}\njobs:\n"
                             "scripts: {ceilings: {runMs: 0}}\n",
                             "c.yaml");
  ASSERT_TRUE(config.has_value()) << config.error();
  auto checked = validate_jobs(*config, {}, holds_state, lookup);
  ASSERT_TRUE(checked.has_value());
  EXPECT_TRUE(checked->jobs.empty());
}

}  // namespace
}  // namespace vorel::config
