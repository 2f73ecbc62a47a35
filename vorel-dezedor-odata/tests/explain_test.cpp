#include <vorel/odata/explain.hpp>

#include <algorithm>

#include <gtest/gtest.h>

#include <vorel/odata/engine.hpp>
#include <vorel/odata/engine_entry.hpp>
#include <vorel/planner/planner.hpp>
#include <vorel/platform/json.hpp>

#include "memory_engine.hpp"

namespace vorel::odata {
namespace {

using planner::CutReason;
using planner::PlacementRecord;
using platform::Json;

std::string decode_base64url(std::string_view text) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const auto value = alphabet.find(c);
    EXPECT_NE(value, std::string_view::npos) << c;
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

// The document behind a header value.
std::string document_of(const std::string& value) {
  EXPECT_TRUE(value.starts_with("v1.")) << value;
  return decode_base64url(std::string_view(value).substr(3));
}

PlacementRecord pushed(std::string_view kind) {
  return PlacementRecord{.kind = PlacementRecord::Kind::on_backend, .backend = ir::SharedText("main"), .kind_name = kind};
}
PlacementRecord residual(CutReason reason) {
  return PlacementRecord{.kind = PlacementRecord::Kind::residual, .reason = std::move(reason), .kind_name = "Filter"};
}
PlacementRecord split(CutReason reason) {
  return PlacementRecord{.kind = PlacementRecord::Kind::split_filter, .backend = ir::SharedText("main"),
                         .reason = std::move(reason), .kind_name = "Filter"};
}

TEST(Explain, CountsPlacementsByWhereTheyWent) {
  struct Case {
    std::vector<PlacementRecord> records;
    std::uint64_t pushed;
    std::uint64_t residual;
    std::uint64_t split;
    double ratio;
    bool scan_only;
    std::map<std::string, std::uint64_t> reasons;
  };
  const auto missing = [](std::string key) {
    return CutReason::missing(std::move(key), planner::SourceKey{});
  };
  const std::vector<Case> cases = {
      {{}, 0, 0, 0, 1.0, true, {}},
      {{residual(CutReason::of(CutReason::Kind::input_residual))}, 0, 1, 0, 0.0, true, {{"input_residual", 1}}},
      {{pushed("Scan"), pushed("Native")}, 2, 0, 0, 1.0, true, {}},
      {{pushed("Scan"), pushed("Filter")}, 2, 0, 0, 1.0, false, {}},
      {{pushed("Scan"), split(CutReason::of(CutReason::Kind::mixed_backends))}, 1, 0, 1, 0.5, false, {{"mixed_backends", 1}}},
      {{residual(missing("filter.like")), residual(missing("sort.nulls")), pushed("Scan")},
       1, 2, 0, 1.0 / 3.0, true, {{"missing:filter.like", 1}, {"missing:sort.nulls", 1}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const PushdownSummary summary = pushdown_summary(c.records);
    EXPECT_EQ(summary.placements, c.records.size()) << i;
    EXPECT_EQ(summary.pushed, c.pushed) << i;
    EXPECT_EQ(summary.residual, c.residual) << i;
    EXPECT_EQ(summary.split, c.split) << i;
    EXPECT_DOUBLE_EQ(summary.pushed_ratio, c.ratio) << i;
    EXPECT_EQ(summary.scan_only, c.scan_only) << i;
    EXPECT_EQ(summary.reasons, c.reasons) << i;
  }
}

TEST(Explain, CombinesTheSummariesOfARequestsReports) {
  const auto with = [](std::uint64_t placements, std::uint64_t pushed, bool scan_only) {
    PlanReport report;
    report.pushdown = PushdownSummary{.placements = placements, .pushed = pushed, .pushed_ratio = 0.25, .scan_only = scan_only};
    report.pushdown->reasons["input_residual"] = placements;
    return report;
  };
  // The ratio is recomputed from the sums, never averaged.
  PushdownSummary summary = request_summary(std::vector<PlanReport>{with(10, 25, true), with(0, 5, true)});
  EXPECT_EQ(summary.placements, 10U);
  EXPECT_EQ(summary.pushed, 30U);
  EXPECT_DOUBLE_EQ(summary.pushed_ratio, 3.0);
  EXPECT_TRUE(summary.scan_only);
  EXPECT_EQ(summary.reasons.at("input_residual"), 10U);
  summary = request_summary(std::vector<PlanReport>{with(0, 0, true), with(0, 0, false), PlanReport{}});
  EXPECT_DOUBLE_EQ(summary.pushed_ratio, 1.0);
  EXPECT_FALSE(summary.scan_only);
  // One report keeps its own summary; one without gives zeros and a ratio of 0.
  EXPECT_DOUBLE_EQ(request_summary(std::vector<PlanReport>{with(4, 1, true)}).pushed_ratio, 0.25);
  summary = request_summary(std::vector<PlanReport>{PlanReport{}});
  EXPECT_EQ(summary, (PushdownSummary{.pushed_ratio = 0.0, .scan_only = false}));
  summary = request_summary(std::vector<PlanReport>{PlanReport{}, PlanReport{}});
  EXPECT_EQ(summary, (PushdownSummary{.pushed_ratio = 1.0, .scan_only = false}));
}

TEST(Explain, WritesTheDocumentAtTheMostDetailedLevelThatFits) {
  PlanReport report;
  report.fragments = {ReportFragment{.backend = "main", .sources = {}, .position = 0, .is_root = false},
                      ReportFragment{.backend = "residual", .sources = {0}, .position = 1, .is_residual = true, .is_root = true}};
  report.nodes = {ReportNode{.placement = NodePlacement{.mode = "residual", .reason = "input_residual", .fragment = 1},
                             .kind = "Filter", .id = 3},
                  ReportNode{.placement = NodePlacement{.mode = "pushed", .backend = "main", .fragment = 0}, .kind = "Scan", .id = 1},
                  ReportNode{.kind = "Input", .id = 2},
                  ReportNode{.placement = NodePlacement{.mode = "odd", .fragment = 4}, .kind = "Sort", .id = 5}};
  report.pushdown = PushdownSummary{.placements = 3, .pushed = 1, .residual = 2, .pushed_ratio = 1.0 / 3.0,
                                    .reasons = {{"input_residual", 2}}, .scan_only = true};
  PlanReport write;
  write.strategy = "keyed";
  const std::vector<ExplainOp> ops = {compact_explain_report(report), compact_explain_report(PlanReport{}),
                                      compact_explain_report(write)};
  auto value = explain_header(request_summary(std::vector<PlanReport>{report}), ops);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->find_first_of("=+/"), std::string::npos);
  EXPECT_EQ(document_of(*value),
            R"({"v":1,"d":"nodes","m":{"n":[3,1,2,0],"q":0.3333,"fr":true,"why":{"input_residual":2}},"ops":[)"
            R"({"f":[[0,"main",false,[]],[1,"residual",true,[0]]],"n":[[3,"Filter","r",1,"input_residual"],)"
            R"([1,"Scan","p",0,""],[2,"Input","-",0,""],[5,"Sort","r",4,""]]},{},{"w":"keyed"}]})");

  // Many nodes push the document down to fragments, then to metrics, then out.
  PlanReport big = report;
  for (std::uint32_t i = 0; i < 400; ++i) big.nodes.push_back(ReportNode{.kind = "Project", .id = 100 + i});
  value = explain_header(*big.pushdown, std::vector<ExplainOp>{compact_explain_report(big)});
  ASSERT_TRUE(value);
  EXPECT_NE(document_of(*value).find(R"("d":"fragments")"), std::string::npos);
  for (std::uint32_t i = 0; i < 400; ++i) big.fragments.push_back(ReportFragment{.backend = "main", .position = 2 + i});
  value = explain_header(*big.pushdown, std::vector<ExplainOp>{compact_explain_report(big), compact_explain_report(write)});
  ASSERT_TRUE(value);
  EXPECT_EQ(document_of(*value), R"({"v":1,"d":"metrics","m":{"n":[3,1,2,0],"q":0.3333,"fr":true,"why":{"input_residual":2}},"ops":[{},{"w":"keyed"}]})");
  PushdownSummary many_reasons = *big.pushdown;
  for (int i = 0; i < 300; ++i) many_reasons.reasons["missing:capability.number." + std::to_string(i)] = 1;
  EXPECT_FALSE(explain_header(many_reasons, std::vector<ExplainOp>{}));
}

TEST(Explain, SendsTheLongestValueThatFitsAndNoLonger) {
  // The strategy's length steers the value's length; every detail carries it, and "nodes" is the
  // shortest name of a detail.
  std::optional<std::size_t> longest;
  bool refused_longer = false;
  for (std::size_t length = 2900; length < 3100; ++length) {
    const std::vector<ExplainOp> ops = {ExplainOp{.strategy = std::string(length, 'k')}};
    auto value = explain_header(PushdownSummary{}, ops);
    const std::string document = R"({"v":1,"d":"nodes","m":{"n":[0,0,0,0],"q":1.0,"fr":true,"why":{}},"ops":[{"w":")" +
                                 std::string(length, 'k') + "\"}]}";
    const std::size_t expected = 3 + 4 * (document.size() / 3) + (document.size() % 3 == 0 ? 0 : document.size() % 3 + 1);
    if (expected <= max_explain_header_bytes) {
      ASSERT_TRUE(value) << length;
      EXPECT_EQ(value->size(), expected);
      longest = value->size();
    } else {
      EXPECT_FALSE(value) << length;
      refused_longer = true;
    }
  }
  EXPECT_EQ(longest, std::optional<std::size_t>(4095));  // "v1." plus a multiple of four less one cannot reach 4096
  EXPECT_TRUE(refused_longer);
}

TEST(Explain, WritesRatiosWithTheirFraction) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0 / 3.0, "0.3333"}, {2.0 / 3.0, "0.6667"}, {1.0 / 8.0, "0.125"}, {1.0, "1.0"}, {0.0, "0.0"}};
  for (const auto& [ratio, text] : cases) {
    auto value = explain_header(PushdownSummary{.pushed_ratio = ratio}, std::vector<ExplainOp>{});
    ASSERT_TRUE(value);
    EXPECT_NE(document_of(*value).find(R"("q":)" + text + ","), std::string::npos) << ratio << " " << document_of(*value);
  }
}

TEST(Explain, ReportsEveryReadARequestPlans) {
  const auto engine = testing::memory_engine();
  // Without a collector nothing is gathered and no header is added.
  EngineRequest plain{.target = "/Orders?$filter=Lines/any(l:l/Qty%20gt%205)"};
  EngineResponse response = handle(*engine, plain);
  ASSERT_EQ(response.status, 200) << response.body;
  ResponseHeaders untouched = response.headers;
  attach_explain(nullptr, response.headers);
  EXPECT_EQ(response.headers, untouched);

  EngineRequest explained = plain;
  explained.explain = std::make_shared<ExplainCollector>();
  response = handle(*engine, explained);
  ASSERT_EQ(response.status, 200) << response.body;
  const auto reports = explained.explain->snapshot();
  ASSERT_EQ(reports.size(), 1U);
  const PlanReport& report = reports.front();
  ASSERT_TRUE(report.pushdown);
  ASSERT_FALSE(report.fragments.empty());
  ASSERT_FALSE(report.nodes.empty());
  EXPECT_EQ(report.nodes.front().depth, 0U);
  EXPECT_FALSE(report.nodes.front().parent);
  // Every node but the root hangs under an earlier node, one level deeper; the sub-plan of the
  // lambda hangs under the node whose expression names it.
  bool sub_plan = false;
  for (std::size_t i = 1; i < report.nodes.size(); ++i) {
    const ReportNode& node = report.nodes[i];
    ASSERT_TRUE(node.parent) << i;
    const auto parent = std::find_if(report.nodes.begin(), report.nodes.begin() + static_cast<std::ptrdiff_t>(i),
                                     [&](const ReportNode& earlier) { return earlier.id == *node.parent; });
    ASSERT_NE(parent, report.nodes.begin() + static_cast<std::ptrdiff_t>(i)) << i;
    EXPECT_EQ(node.depth, parent->depth + 1) << i;
    sub_plan = sub_plan || node.via_expression;
  }
  EXPECT_TRUE(sub_plan);
  EXPECT_EQ(report.pushdown->placements, static_cast<std::uint64_t>(std::count_if(
                                             report.nodes.begin(), report.nodes.end(),
                                             [](const ReportNode& node) { return node.placement.has_value(); })));
  attach_explain(explained.explain, response.headers);
  ASSERT_EQ(response.headers.back().first, explain_header_name);
  const auto document = platform::parse_json(document_of(response.headers.back().second));
  ASSERT_TRUE(document);
  EXPECT_EQ(*document->find("d")->if_string(), "nodes");
  EXPECT_EQ(document->find("ops")->if_array()->size(), 1U);

  // A refused request plans nothing and gets no header.
  EngineRequest refused{.target = "/Nowhere"};
  refused.explain = std::make_shared<ExplainCollector>();
  response = handle(*engine, refused);
  EXPECT_EQ(response.status, 404);
  EXPECT_TRUE(refused.explain->snapshot().empty());
  untouched = response.headers;
  attach_explain(refused.explain, response.headers);
  EXPECT_EQ(response.headers, untouched);
}

}  // namespace
}  // namespace vorel::odata
