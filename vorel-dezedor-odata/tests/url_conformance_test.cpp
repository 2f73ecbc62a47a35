// The OASIS URL test cases run through the query-option reader and the expression parser: a
// valid input must not be refused as malformed, an invalid one must be refused. Inputs that the
// engine refuses on purpose (501, valid OData without a form here) are counted apart. Rules that
// address the model (resource paths, whole URLs, headers, literals on their own) are counted as
// not run.
#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/odata/query_options.hpp>
#include <vorel/odata_query/parse.hpp>

namespace vorel::odata {
namespace {

enum class Verdict { accepted, malformed, refused_by_design };

struct Outcome {
  Verdict kind = Verdict::accepted;
  std::string message;
  bool operator==(Verdict other) const { return kind == other; }
};

Outcome of_query_error(const odata_query::QueryParseError& error) {
  return {error.kind == odata_query::QueryParseErrorKind::not_supported ? Verdict::refused_by_design : Verdict::malformed,
          error.message};
}

Outcome of_option_error(const ODataError& error) {
  return {error.status == 501 ? Verdict::refused_by_design : Verdict::malformed, error.message};
}

odata_query::ParseLimits parse_limits(const std::set<std::string, std::less<>>& enum_types) {
  odata_query::ParseLimits limits;
  limits.type_resolver = [&enum_types](std::string_view name) {
    const auto dot = name.rfind('.');
    return enum_types.contains(dot == std::string_view::npos ? name : name.substr(dot + 1));
  };
  return limits;
}

Outcome parse_expression(std::string_view text, odata_query::QueryOptionKind kind,
                         const odata_query::ParseLimits& limits) {
  ir::ExprArena arena;
  auto parsed = odata_query::parse_query_option(arena, text, limits, kind);
  return parsed ? Outcome{} : of_query_error(parsed.error());
}

Outcome parse_options_expressions(const RequestOptions& options, const odata_query::ParseLimits& limits) {
  using Kind = odata_query::QueryOptionKind;
  const std::pair<const std::optional<std::string>*, Kind> texts[] = {
      {&options.filter, Kind::filter}, {&options.orderby, Kind::order_by},
      {&options.apply, Kind::apply},   {&options.compute, Kind::compute}};
  for (const auto& [text, kind] : texts) {
    if (!*text) continue;
    if (const Outcome outcome = parse_expression(**text, kind, limits); !(outcome == Verdict::accepted)) return outcome;
  }
  for (const ExpandItem& item : options.expand) {
    if (const Outcome outcome = parse_options_expressions(item.options, limits); !(outcome == Verdict::accepted)) {
      return outcome;
    }
  }
  return {};
}

// The query text of an input (a leading "?" dropped), its options read, then every expression
// option parsed.
// A rule naming one option ("filter", "skiptoken") takes exactly one option.
Outcome parse_query(std::string_view input, bool one_option, odata_query::ParseLimits limits) {
  if (input.starts_with('?')) input.remove_prefix(1);
  auto options = parse_query_options(input, OptionLimits{});
  if (!options) return of_option_error(options.error());
  if (one_option && options->pieces.size() != 1) return {Verdict::malformed, "more than one option"};
  for (const auto& [name, value] : options->aliases) limits.aliases.insert_or_assign(name, value);
  return parse_options_expressions(options->options, limits);
}

const std::set<std::string, std::less<>> query_rules = {"queryOptions", "systemQueryOption", "filter", "orderby",
                                                        "expand", "select", "top", "skip", "count", "compute",
                                                        "apply", "search", "format", "skiptoken", "index",
                                                        "levels", "schemaversion"};

// anyExpr and allExpr are the lambda suffixes of a path, not expressions of their own.
bool is_expression_rule(std::string_view rule) {
  return rule.ends_with("Expr") && rule != "anyExpr" && rule != "allExpr";
}

// Inputs this reader answers differently from the grammar, each for a stated reason; an input is
// allowed when it contains the text.
const std::pair<std::string_view, std::string_view> allowed_failures[] = {
    // Leniencies of the reader: harmless, the intent is unambiguous.
    {"$filter= true", "white space after `=` is skipped"},
    {"$levels=04", "a $levels count with leading zeros is read as its number"},
    // Valid by the grammar, refused by the URL conventions' rules on top of it.
    {"$format=json&$Format=", "a system query option given twice is refused"},
    {"$format=JSON&$format=", "a system query option given twice is refused"},
    {"Category($levels=4),Category(", "one navigation expanded twice is refused"},
    // Invalid only against the model: refused when the paths are typed, after reading.
    {"Sales/Amount sub Sales/Cost", "arithmetic on collection paths is refused by typing"},
    {"groupby((Product/Price/Quantity))", "a path through a primitive property is refused by typing"},
    {"groupby((Sales/Product/Name))", "grouping through a collection is refused by typing"},
    // Aggregation features the reader has no form for; answered 400 where 501 would say so.
    {" from ", "aggregate ... from"},
    {"/aggregate(", "the aggregate function inside expressions"},
    {"rolluprecursive(", "recursive hierarchies in groupby"},
    {"ancestors($root/", "hierarchy functions over $root paths"},
    {"Self.", "type casts and model functions in $apply"},
    {"Custom.", "custom aggregation methods and transformations"},
    {"topcount(2,Amount)/aggregate", "a transformation sequence as the second argument of groupby"},
};

bool allowed(std::string_view input) {
  for (const auto& [text, reason] : allowed_failures) {
    if (input.find(text) != std::string_view::npos) return true;
  }
  return false;
}

struct Counts {
  int passed = 0;
  int failed = 0;
  int refused_by_design = 0;
  int not_run = 0;
};

void run_file(const std::string& file, Counts& counts, std::vector<std::string>& failures) {
  const YAML::Node root = YAML::LoadFile(std::string(VOREL_CONFORMANCE_DIR) + "/" + file);
  std::set<std::string, std::less<>> enum_types;
  if (const YAML::Node names = root["Constraints"]["enumerationTypeName"]) {
    for (const YAML::Node& name : names) enum_types.insert(name.as<std::string>());
  }
  const odata_query::ParseLimits limits = parse_limits(enum_types);
  for (const YAML::Node& test : root["TestCases"]) {
    const std::string name = test["Name"].as<std::string>();
    const std::string rule = test["Rule"].as<std::string>();
    const std::string input = test["Input"].as<std::string>();
    const bool negative = static_cast<bool>(test["FailAt"]);
    Outcome outcome;
    if (is_expression_rule(rule)) {
      outcome = parse_expression(input, odata_query::QueryOptionKind::filter, limits);
    } else if (query_rules.contains(rule)) {
      outcome = parse_query(input, rule != "queryOptions", limits);
    } else {
      ++counts.not_run;
      continue;
    }
    const bool right = negative ? !(outcome == Verdict::accepted) : outcome == Verdict::accepted;
    if (right) {
      ++counts.passed;
    } else if (!negative && outcome == Verdict::refused_by_design) {
      ++counts.refused_by_design;
    } else if (allowed(input)) {
      ++counts.failed;
    } else {
      ++counts.failed;
      failures.push_back(fmt::format("{} [{}{}] {} -> {}", name, rule, negative ? ", invalid" : "", input,
                                     outcome.message.empty() ? "accepted" : outcome.message));
    }
  }
}

TEST(UrlConformance, TheOasisUrlCasesAreReadAsTheGrammarSays) {
  Counts counts;
  std::vector<std::string> failures;
  run_file("odata-abnf-testcases.yaml", counts, failures);
  run_file("odata-aggregation-testcases.yaml", counts, failures);
  std::printf("url conformance: passed=%d failed=%d refused-by-design=%d not-run=%d\n", counts.passed,
              counts.failed, counts.refused_by_design, counts.not_run);
  EXPECT_GT(counts.passed, 250);  // the files were read and their cases run
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace vorel::odata
