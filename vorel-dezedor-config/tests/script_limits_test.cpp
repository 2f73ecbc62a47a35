#include <vorel/config/script_limits.hpp>

#include <string>

#include <gtest/gtest.h>

#include <vorel/config/config.hpp>

namespace vorel::config {
namespace {

platform::Json json(std::string_view text) {
  auto value = platform::parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(platform::Json());
}

struct BadLimits {
  const char* value;
  LimitsScope scope;
  const char* message;
};

TEST(ParseScriptLimits, RefusesWithThePathAndTheFirstNameInByteOrder) {
  const BadLimits cases[] = {
      {"[1]", LimitsScope::ceilings, "P: expected a mapping"},
      {"\"x\"", LimitsScope::ceilings, "P: expected a mapping"},
      {"{\"runMs\": 0}", LimitsScope::ceilings, "P: `runMs` must be a positive integer"},
      {"{\"runMs\": -1}", LimitsScope::ceilings, "P: `runMs` must be a positive integer"},
      {"{\"runMs\": 1.5}", LimitsScope::ceilings, "P: `runMs` must be a positive integer"},
      {"{\"runMs\": 1e3}", LimitsScope::ceilings, "P: `runMs` must be a positive integer"},
      {"{\"runMs\": \"100\"}", LimitsScope::ceilings, "P: `runMs` must be a positive integer"},
      {"{\"runMs\": 18446744073709551616}", LimitsScope::ceilings, "P: `runMs` must be a positive integer"},
      {"{\"memoryMB\": 5}", LimitsScope::ceilings,
       "P: unknown limit `memoryMB` (limits: memoryMiB, runMs, turnMs, hostCalls, decimalCalls, recursion, stackKiB, "
       "printBytes)"},
      {"{\"stackKiB\": 5}", LimitsScope::python,
       "P: `stackKiB` does not apply to a Python script (limits: memoryMiB, runMs, turnMs, hostCalls, decimalCalls, "
       "recursion, printBytes)"},
      {"{\"stackkib\": 5}", LimitsScope::python,
       "P: unknown limit `stackkib` (limits: memoryMiB, runMs, turnMs, hostCalls, decimalCalls, recursion, "
       "printBytes)"},
      {"{\"recursion\": 5}", LimitsScope::typescript,
       "P: `recursion` does not apply to a TypeScript script (limits: memoryMiB, runMs, turnMs, hostCalls, "
       "decimalCalls, stackKiB)"},
      // Two faults: the name that sorts first is the one reported.
      {"{\"zeta\": 1, \"runMs\": 0}", LimitsScope::ceilings, "P: `runMs` must be a positive integer"},
  };
  for (const auto& [value, scope, message] : cases) {
    SCOPED_TRACE(value);
    auto limits = parse_script_limits(json(value), default_ceilings, "P", scope);
    ASSERT_FALSE(limits.has_value());
    EXPECT_EQ(limits.error(), message);
  }
}

TEST(ParseScriptLimits, ReplacesOnlyTheNamedLimits) {
  auto limits = parse_script_limits(json(R"({"memoryMiB": 512, "printBytes": 18446744073709551615})"),
                                    default_ceilings, "P", LimitsScope::ceilings);
  ASSERT_TRUE(limits.has_value()) << limits.error();
  ScriptLimits expected = default_ceilings;
  expected.memory_mib = 512;
  expected.print_bytes = 18446744073709551615u;
  EXPECT_EQ(*limits, expected);
}

TEST(ScriptCeilings, ComeFromTheConfigurationDocument) {
  auto config = parse_config(
      "services: {demo: {datasources: []}}\ndatabases: {main: {kind: memory}}\n"
      "scripts: {ceilings: {memoryMiB: 0x200, runMs: 1500, runMs: 700}}\n",
      "c.yaml");
  ASSERT_TRUE(config.has_value()) << config.error();
  auto ceilings = resolve_script_ceilings(config->scripts.ceilings);
  ASSERT_TRUE(ceilings.has_value()) << ceilings.error();
  EXPECT_EQ(ceilings->memory_mib, 512u);  // hexadecimal reads as a number
  EXPECT_EQ(ceilings->run_ms, 700u);      // a repeated name keeps the later value
  EXPECT_EQ(ceilings->turn_ms, 5000u);
  EXPECT_EQ(*resolve_script_ceilings(std::nullopt), default_ceilings);

  auto quoted = parse_config(
      "services: {demo: {datasources: []}}\ndatabases: {main: {kind: memory}}\nscripts: {ceilings: {runMs: '5'}}\n",
      "c.yaml");
  ASSERT_TRUE(quoted.has_value());
  EXPECT_EQ(resolve_script_ceilings(quoted->scripts.ceilings).error(),
            "scripts.ceilings: `runMs` must be a positive integer");
}

struct BadDeclaration {
  const char* value;
  bool roles_allowed;
  ScriptLanguage language;
  const char* message;  // after "DataSource `Orders`: script"
};

TEST(ParseScriptDeclaration, RefusesWithTheDeclarersPrefix) {
  const BadDeclaration cases[] = {
      {"42", true, ScriptLanguage::python, ": expected a file name or a mapping with `file`"},
      {"\"   \"", true, ScriptLanguage::python, ": `file` is empty"},
      {R"({"file": 3})", true, ScriptLanguage::python, ": `file` is required"},
      {R"({"functions": {}})", true, ScriptLanguage::python, ": `file` is required"},
      {R"({"file": "a.py", "function": "f", "limits": {}})", true, ScriptLanguage::python,
       ": unknown key `function` (keys: file, functions, limits)"},
      {R"({"file": "a.py", "functions": {}})", false, ScriptLanguage::python,
       ".functions: a script on a SQL DataSource has no roles; each of its `operations:` names its function with "
       "`script:`"},
      {R"({"file": "a.py", "functions": ["read"]})", true, ScriptLanguage::python,
       ".functions: expected a mapping of role to function name"},
      {R"({"file": "a.py", "functions": {"zap": 1}})", true, ScriptLanguage::python,
       ".functions.zap: expected a function name"},
      {R"({"file": "a.py", "functions": {"add": "__init"}})", true, ScriptLanguage::python,
       ".functions.add: `__init` is not a usable function name"},
      {R"({"file": "a.py", "functions": {"add": "9a"}})", true, ScriptLanguage::python,
       ".functions.add: `9a` is not a usable function name"},
      {R"({"file": "a.py", "functions": {"insert": "f"}})", true, ScriptLanguage::python,
       ".functions: unknown role `insert` (roles: read, add, update, remove, updateIf, removeIf)"},
      {R"({"file": "a.py", "functions": {"removeIf": "r", "updateIf": "u"}})", true, ScriptLanguage::python,
       ".functions: `updateIf` is the conditional form of `update`, which is not named"},
      {R"({"file": "a.py", "functions": {"removeIf": "r", "update": "u"}})", true, ScriptLanguage::python,
       ".functions: `removeIf` is the conditional form of `remove`, which is not named"},
      {R"({"file": "a.ts", "limits": {"printBytes": 4}})", false, ScriptLanguage::typescript,
       ".limits: `printBytes` does not apply to a TypeScript script (limits: memoryMiB, runMs, turnMs, hostCalls, "
       "decimalCalls, stackKiB)"},
      {R"({"file": "a.py", "limits": 5})", false, ScriptLanguage::python, ".limits: expected a mapping"},
  };
  for (const auto& [value, roles_allowed, language, message] : cases) {
    SCOPED_TRACE(value);
    auto declaration = parse_script_declaration({"Orders", roles_allowed, language}, json(value), "/cfg",
                                                default_ceilings);
    ASSERT_FALSE(declaration.has_value());
    EXPECT_EQ(declaration.error(), std::string("DataSource `Orders`: script") + message);
  }
}

TEST(ParseScriptDeclaration, ABareFileNameServesReadAndKeepsTheDefaults) {
  auto declaration =
      parse_script_declaration({"Orders", true, ScriptLanguage::python}, json("\"orders.py\""), "/cfg", default_ceilings);
  ASSERT_TRUE(declaration.has_value()) << declaration.error();
  EXPECT_EQ(declaration->path, "/cfg/orders.py");
  EXPECT_EQ(declaration->limits, default_script_limits);
  EXPECT_TRUE(declaration->warnings.empty());
  EXPECT_EQ(script_role_functions(*declaration), (std::vector<std::pair<std::string, std::string>>{{"read", "read"}}));

  auto absolute =
      parse_script_declaration({"Orders", false, ScriptLanguage::python}, json("\"/srv/a.py\""), "/cfg", default_ceilings);
  ASSERT_TRUE(absolute.has_value());
  EXPECT_EQ(absolute->path, "/srv/a.py");
  EXPECT_TRUE(script_role_functions(*absolute).empty());
}

TEST(ParseScriptDeclaration, ReadsRolesInTheirFixedOrder) {
  auto declaration = parse_script_declaration(
      {"Orders", true, ScriptLanguage::typescript},
      json(R"({"file": "o.ts", "functions": {"removeIf": "_", "remove": "rm", "add": "put", "read": "list"}})"), "",
      default_ceilings);
  ASSERT_TRUE(declaration.has_value()) << declaration.error();
  EXPECT_EQ(script_role_functions(*declaration),
            (std::vector<std::pair<std::string, std::string>>{
                {"read", "list"}, {"add", "put"}, {"remove", "rm"}, {"remove_if", "_"}}));
}

TEST(ParseScriptDeclaration, LowersLimitsToTheCeilingsAndWarnsForNamedOnes) {
  ScriptLimits ceilings = default_ceilings;
  ceilings.run_ms = 500;
  ceilings.memory_mib = 64;
  auto declaration = parse_script_declaration({"reaction sync", false, ScriptLanguage::typescript},
                                              json(R"({"file": "s.ts", "limits": {"runMs": 800, "memoryMiB": 64}})"),
                                              "", ceilings);
  ASSERT_TRUE(declaration.has_value()) << declaration.error();
  EXPECT_EQ(declaration->limits.run_ms, 500u);
  EXPECT_EQ(declaration->limits.memory_mib, 64u);  // equal to its ceiling: kept, no warning
  EXPECT_EQ(declaration->warnings,
            std::vector<std::string>{"limit `runMs` is 800, above the server ceiling 500: using 500"});

  // A default above a lowered ceiling is lowered without a warning.
  auto quiet = parse_script_declaration({"j", false, ScriptLanguage::python}, json(R"({"file": "j.py"})"), "", ceilings);
  ASSERT_TRUE(quiet.has_value());
  EXPECT_EQ(quiet->limits.run_ms, 500u);
  EXPECT_TRUE(quiet->warnings.empty());
}

}  // namespace
}  // namespace vorel::config
