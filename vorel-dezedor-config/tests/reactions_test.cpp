#include <vorel/config/reactions.hpp>

#include <gtest/gtest.h>

#include <vorel/platform/testing/scratch_dir.hpp>

namespace vorel::config {
namespace {

namespace fs = std::filesystem;

const std::string databases = "databases: {pg: {kind: postgres, url_env: PG}}\n";
const std::string open_service = "services: {demo: {datasources: [], security: {default: open}}}\n";
const std::string two_files = "files:\n  out: {root: out, settle_ms: 40, reconcile_ms: 1500, watch: true}\n"
                              "  in: {root: in, poll_ms: 2500}\n  quiet: {root: in}\n";

class ReactionsTest : public ::testing::Test {
 protected:
  ReactionsTest() : dir_("reactions_test") {
    fs::create_directories(dir_.path() / "in");
    fs::create_directories(dir_.path() / "out");
    dir_.write("r.ts", "export function run() {}");
    dir_.write("sub/job.ts", "export function run() {}");
    dir_.write("libs/tools.mjs", "export const t = 1;");
  }

  // Reads the document and builds its file connections, as the application build does.
  std::expected<PreparedReactions, std::string> prepare(const std::string& yaml,
                                                        const ReactionCompiler& compile = {}) {
    auto config = parse_config(databases + yaml, (dir_.path() / "c.yaml").string());
    EXPECT_TRUE(config.has_value()) << config.error();
    if (!config) return std::unexpected(config.error());
    auto connections = build_files_connections(config->files, config->config_dir);
    EXPECT_TRUE(connections.has_value()) << connections.error();
    if (!connections) return std::unexpected(connections.error());
    // The application build gathers the libraries before it prepares the reactions.
    auto libraries = collect_library_modules(config->libraries, config->config_dir);
    if (!libraries) return std::unexpected(libraries.error());
    return prepare_reactions(*config, *connections, *libraries, compile);
  }

  std::string d(const std::string& relative) const { return (dir_.path() / relative).string(); }

  platform::testing::ScratchDir dir_;
};

TEST_F(ReactionsTest, RefusesWithTheFirstFailingCheck) {
  struct Case {
    std::string yaml;
    std::string message;
  };
  const std::string run = "run: {script: r.ts, function: run}";
  const std::vector<Case> cases = {
      {open_service + "reactions:\n  r: {on: {files: in}, " + run + "}\n",
       "`reactions` is set, but no `files:` connection is declared"},
      {open_service + two_files + "libraries: {dir: nolibs}\nreactions:\n  r: {on: {files: nope}, " + run + "}\n",
       "libraries.dir: " + d("nolibs") + ": No such file or directory"},
      {open_service + two_files + "reactions:\n  r: {on: {files: nope}, " + run + "}\n",
       "reactions.r.on.files: no files connection `nope` (configured: in, out, quiet)"},
      {"services: {a: {datasources: []}, b: {datasources: []}}\n" + two_files + "reactions:\n  r: {on: {files: in}, " +
           run + "}\n",
       "reactions.r.service: name the service (there are several)"},
      {open_service + two_files + "reactions:\n  r: {on: {files: in}, service: other, " + run + "}\n",
       "reactions.r.service: no service `other`"},
      {"services: {demo: {datasources: []}}\n" + two_files + "reactions:\n  r: {on: {files: in}, " + run + "}\n",
       "reactions.r.as: service `demo` is not fully open (security.default is not `open`, or a set declares a rule), "
       "so the reaction needs an explicit `as:` ({user, roles}) to say who it acts as"},
      {"services: {demo: {datasources: [], security: {default: open, S: {read: anyone}}}}\n" + two_files +
           "reactions:\n  r: {on: {files: in}, " + run + "}\n",
       "reactions.r.as: service `demo` is not fully open (security.default is not `open`, or a set declares a rule), "
       "so the reaction needs an explicit `as:` ({user, roles}) to say who it acts as"},
      {open_service + two_files + "reactions:\n  r: {on: {files: in}, run: {script: job.TS, function: run}}\n",
       "reactions.r.run.script: `job.TS` is not a .ts file (a reaction is a TypeScript script: it keeps a live "
       "instance)"},
      {open_service + two_files + "reactions:\n  r: {on: {files: in}, run: {script: .ts, function: run}}\n",
       "reactions.r.run.script: `.ts` is not a .ts file (a reaction is a TypeScript script: it keeps a live "
       "instance)"},
      {open_service + two_files + "reactions:\n  r: {on: {files: in}, run: {script: job, function: run}}\n",
       "reactions.r.run.script: `job` is not a .ts file (a reaction is a TypeScript script: it keeps a live "
       "instance)"},
      {open_service + two_files + "reactions:\n  r: {on: {files: in}, run: {script: sub/.., function: run}}\n",
       "reactions.r.run.script: `sub/..` is not a .ts file (a reaction is a TypeScript script: it keeps a live "
       "instance)"},
      {open_service + two_files +
           "reactions:\n  r: {on: {files: in}, run: {script: r.ts, function: run, limits: {runMs: 0}}}\n",
       "reactions.r.run: script.limits: `runMs` must be a positive integer"},
      {open_service + two_files + "reactions:\n  r: {on: {files: in}, run: {script: gone.ts, function: run}}\n",
       "reactions.r.run.script " + d("gone.ts") + ":\n" + d("gone.ts") + ": No such file or directory"},
      // Reactions are checked in name order: `a` fails before `b` is looked at.
      {open_service + two_files + "reactions:\n  b: {on: {files: nope}, " + run + "}\n  a: {on: {files: in}, " +
           "service: x, " + run + "}\n",
       "reactions.a.service: no service `x`"},
  };
  for (const auto& c : cases) {
    auto prepared = prepare(c.yaml);
    ASSERT_FALSE(prepared.has_value()) << c.yaml;
    EXPECT_EQ(prepared.error(), c.message) << c.yaml;
  }
}

TEST_F(ReactionsTest, BuildsSettingsWatchesAndStatusesInNameOrder) {
  auto prepared = prepare("services: {demo: {datasources: []}}\n" + two_files +
                          "libraries: {dir: libs}\n"
                          "reactions:\n"
                          "  z: {on: {files: out, paths: '*.csv'}, as: {user: u1, roles: [b, a, b]},\n"
                          "      run: {script: sub/job.ts, function: go, recycle_after: 0, timeout_ms: 1500}}\n"
                          "  a: {on: {files: in, paths: ['**/*.csv', x]}, as: {},\n"
                          "      run: {script: r.ts, function: run, limits: {runMs: 900}}}\n");
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  ASSERT_EQ(prepared->reactions.size(), 2u);

  const ReactionSettings& a = prepared->reactions[0];
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(a.service, "demo");
  EXPECT_EQ(a.files, "in");
  EXPECT_EQ(a.paths, (std::vector<std::string>{"**/*.csv", "x"}));
  EXPECT_EQ(a.settle, (ConfigDuration{0, 250000000}));
  EXPECT_EQ(a.reconcile, (ConfigDuration{60, 0}));
  EXPECT_EQ(a.script, dir_.path() / "r.ts");
  EXPECT_EQ(a.declaration.limits.run_ms, 900u);
  EXPECT_EQ(a.function, "run");
  EXPECT_EQ(a.timeout, (ConfigDuration{600, 0}));
  EXPECT_EQ(a.recycle_after, 10000u);
  EXPECT_FALSE(a.user.has_value());
  EXPECT_TRUE(a.roles.empty());
  ASSERT_EQ(a.libraries.size(), 1u);
  EXPECT_EQ(a.libraries[0].name, "tools");

  const ReactionSettings& z = prepared->reactions[1];
  EXPECT_EQ(z.name, "z");
  EXPECT_EQ(z.paths, (std::vector<std::string>{"*.csv"}));
  EXPECT_EQ(z.settle, (ConfigDuration{0, 40000000}));
  EXPECT_EQ(z.reconcile, (ConfigDuration{1, 500000000}));
  EXPECT_EQ(z.script, dir_.path() / "sub/job.ts");
  EXPECT_EQ(z.declaration.limits, default_script_limits);
  EXPECT_EQ(z.timeout, (ConfigDuration{1, 500000000}));
  EXPECT_EQ(z.recycle_after, 0u);
  EXPECT_EQ(z.user, "u1");
  EXPECT_EQ(z.roles, (std::vector<std::string>{"a", "b"}));

  // Every watched or polled connection, in name order; `quiet` is neither.
  ASSERT_EQ(prepared->watches.size(), 2u);
  EXPECT_EQ(prepared->watches[0].connection, "in");
  EXPECT_EQ(prepared->watches[0].root, fs::canonical(dir_.path() / "in"));
  EXPECT_FALSE(prepared->watches[0].watch);
  EXPECT_EQ(prepared->watches[0].poll, (ConfigDuration{2, 500000000}));
  EXPECT_EQ(prepared->watches[1].connection, "out");
  EXPECT_TRUE(prepared->watches[1].watch);
  EXPECT_FALSE(prepared->watches[1].poll.has_value());

  ASSERT_EQ(prepared->statuses.size(), 2u);
  EXPECT_EQ(prepared->statuses.at("a")->state.load(), ReactionState::prepared);
  EXPECT_TRUE(prepared->statuses.contains("z"));
}

TEST_F(ReactionsTest, NoReactionsNeedNoConnection) {
  auto prepared = prepare(open_service + "reactions:\n");
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_TRUE(prepared->reactions.empty());
  EXPECT_TRUE(prepared->watches.empty());
  EXPECT_TRUE(prepared->statuses.empty());
}

TEST_F(ReactionsTest, CompilerSeesTheSourceAndItsFailureIsReportedWithThePath) {
  std::string seen;
  const ReactionCompiler compile = [&](const ReactionSettings& reaction, std::string_view source) {
    seen = reaction.name + ":" + std::string(source);
    return std::expected<void, std::string>(std::unexpected(std::string("line 1: unexpected token")));
  };
  auto prepared =
      prepare(open_service + two_files + "reactions:\n  r: {on: {files: in}, run: {script: r.ts, function: run}}\n",
              compile);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error(), "reactions.r.run.script " + d("r.ts") + ":\nline 1: unexpected token");
  EXPECT_EQ(seen, "r:export function run() {}");
}

}  // namespace
}  // namespace vorel::config
