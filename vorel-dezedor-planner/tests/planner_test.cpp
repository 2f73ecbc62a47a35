#include <vorel/planner/planner.hpp>

#include <functional>
#include <iostream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/planner/fragment_text.hpp>

#include "planner_fixture.hpp"
#include "planning.hpp"

namespace vorel::planner {
namespace {

using namespace testing;
using namespace std::string_view_literals;

using Backends = std::function<void(TestResolver&)>;

/// Plans the plan and returns its fragment graph, then one line per node placed in the residual
/// executor with its reason; or "error: " and the planner's message.
std::string planned_text(PlanBuilder& builder, PlanId root, TestResolver& resolver, std::uint32_t key_batch = 8192,
                         std::uint8_t unbounded = 0, const catalog::ServiceCatalog* catalog = nullptr) {
  const PlanColumns types = row_types(builder.plan, root);
  Planner planner{resolver, catalog, {}, key_batch, unbounded, false};
  auto planned = planner.plan(builder.plan, root, types);
  if (!planned) return "error: " + planned.error().message;
  std::string out = fragment_graph_text(planned->fragments, planned->root_fragment);
  for (const PlacementRecord& record : planned->placement_records) {
    if (record.kind == PlacementRecord::Kind::residual) {
      out += fmt::format("residual plan#{} {}: {}\n", record.node, record.kind_name, record.reason->text());
    } else if (record.kind == PlacementRecord::Kind::split_filter) {
      out += fmt::format("split plan#{} {}: {} pushed to fragment#{}, {} kept: {}\n", record.node, record.kind_name,
                         record.pushed_count, record.fragment, record.residual_count, record.reason->text());
    }
  }
  for (const UnboundedResidual& warning : planned->warnings) {
    out += fmt::format("warning: {} at plan#{}\n", warning.label, warning.node);
  }
  return out;
}

/// Every backend named here runs everything; `tweak` then takes capabilities away from one.
Backends databases(std::vector<std::string> names, std::function<void(BackendCapabilities&)> tweak = {},
                   std::string tweaked = "main") {
  return [=](TestResolver& resolver) {
    for (const std::string& name : names) {
      BackendCapabilities caps = database();
      if (tweak && name == tweaked) tweak(caps);
      resolver.backends[name] = shared(std::move(caps));
    }
  };
}

struct GraphCase {
  std::string_view name;
  std::function<PlanId(PlanBuilder&)> build;
  Backends backends;
  std::string_view expected;
};

const GraphCase graph_cases[] = {
    {"one backend runs the whole plan",
     [](PlanBuilder& b) { return b.filter(b.scan("Orders@main"), "(gt $Total 10)"); },
     databases({"main"}),
     "fragment#0 on main (root)\n"
     "  Filter (gt $Total 10)\n"
     "    Scan Orders@main\n"sv},
    {"a missing capability",
     [](PlanBuilder& b) { return b.filter(b.scan("Orders@main"), "(like {codepoint} $Name 'a%')"); },
     databases({"main"}, [](BackendCapabilities& c) { c.filter->like = false; }),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  Filter (like {codepoint} $Name 'a%')\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "fragment#1 on main\n"
     "  Scan Orders@main\n"
     "residual plan#1 Filter: missing query.filter.like (Orders@main)\n"sv},
    {"a split filter",
     [](PlanBuilder& b) { return b.filter(b.scan("Orders@main"), "(and (gt $Total 10) (like {codepoint} $Name 'a%'))"); },
     databases({"main"}, [](BackendCapabilities& c) { c.filter->like = false; }),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  Filter (like {codepoint} $Name 'a%')\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "fragment#1 on main\n"
     "  Filter (gt $Total 10)\n"
     "    Scan Orders@main\n"
     "split plan#1 Filter: 1 pushed to fragment#1, 1 kept: missing query.filter.like (Orders@main)\n"sv},
    {"no split where a kept conjunct could fail on rows a pushed null let through",
     [](PlanBuilder& b) { return b.filter(b.scan("Orders@main"), "(and (gt $Total 10) (eq (round $Total) 1))"); },
     databases({"main"}, [](BackendCapabilities& c) { c.filter->functions.erase(FilterFunction::round); }),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  Filter (and (gt $Total 10) (eq (round $Total) 1))\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "fragment#1 on main\n"
     "  Scan Orders@main\n"
     "residual plan#1 Filter: missing query.filter.functions[round] (Orders@main)\n"sv},
    {"a split where the pushed conjunct is never null",
     [](PlanBuilder& b) { return b.filter(b.scan("Orders@main"), "(and (gt $Id 10) (eq (round $Total) 1))"); },
     databases({"main"}, [](BackendCapabilities& c) { c.filter->functions.erase(FilterFunction::round); }),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  Filter (eq (round $Total) 1)\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "fragment#1 on main\n"
     "  Filter (gt $Id 10)\n"
     "    Scan Orders@main\n"
     "split plan#1 Filter: 1 pushed to fragment#1, 1 kept: missing query.filter.functions[round] (Orders@main)\n"sv},
    {"a correlated Exists on a backend that cannot correlate becomes a key test",
     [](PlanBuilder& b) {
       PlanId details = b.filter(b.scan("Details@main"), "(gt $Qty 1)");
       return b.filter(b.scan("Orders@main"), fmt::format("(exists plan#{} (on Id OrderId))", index(details)));
     },
     databases({"main"}, [](BackendCapabilities& c) { c.filter->correlated_subquery = false; }),
     "fragment#0 on main (root)\n"
     "  Filter (istrue (in $Id plan#3))\n"
     "    Scan Orders@main\n"
     "    plan#3: Project OrderId=$OrderId\n"
     "      Filter (gt $Qty 1)\n"
     "        Scan Details@main\n"sv},
    {"a correlated Exists on a backend that correlates stays",
     [](PlanBuilder& b) {
       PlanId details = b.filter(b.scan("Details@main"), "(gt $Qty 1)");
       return b.filter(b.scan("Orders@main"), fmt::format("(exists plan#{} (on Id OrderId))", index(details)));
     },
     databases({"main"}),
     "fragment#0 on main (root)\n"
     "  Filter (exists plan#2 (on Id OrderId))\n"
     "    Scan Orders@main\n"
     "    plan#2: Filter (gt $Qty 1)\n"
     "      Scan Details@main\n"sv},
    {"a backend fragment returns only the columns read above it",
     [](PlanBuilder& b) { return b.project(b.filter(b.scan("Orders@main"), "(like {codepoint} $Name 'a%')"), {{"Id", "$Id"}}); },
     databases({"main"}, [](BackendCapabilities& c) { c.filter->like = false; }),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  Project Id=$Id\n"
     "    Filter (like {codepoint} $Name 'a%')\n"
     "      Input input#0 (Id int64, Name string)\n"
     "fragment#1 on main\n"
     "  Project Id=$Id, Name=$Name\n"
     "    Scan Orders@main\n"
     "residual plan#2 Project: an input runs residually\n"
     "residual plan#1 Filter: missing query.filter.like (Orders@main)\n"sv},
    {"an input runs residually",
     [](PlanBuilder& b) { return b.sort(b.filter(b.scan("Orders@main"), "(like {codepoint} $Name 'a%')"), "$Id"); },
     databases({"main"}, [](BackendCapabilities& c) { c.filter->like = false; }),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  Sort $Id asc nulls-first\n"
     "    Filter (like {codepoint} $Name 'a%')\n"
     "      Input input#0 (Id int64, Name string, Total int64)\n"
     "fragment#1 on main\n"
     "  Scan Orders@main\n"
     "residual plan#2 Sort: an input runs residually\n"
     "residual plan#1 Filter: missing query.filter.like (Orders@main)\n"sv},
    {"a sub-plan runs residually",
     [](PlanBuilder& b) {
       PlanId details = b.scan("Details@residual");
       return b.filter(b.scan("Orders@main"), fmt::format("(exists plan#{} (on Id OrderId))", index(details)));
     },
     [](TestResolver& r) {
       r.backends["main"] = shared(database());
       r.backends["residual"] = shared(residual_capabilities());
     },
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  Filter (exists plan#1 (on Id OrderId))\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "    plan#1: Scan Details@residual\n"
     "fragment#1 on main\n"
     "  Scan Orders@main\n"
     "residual plan#2 Filter: a sub-plan runs residually\n"
     "residual plan#0 Scan: residual-owned source\n"sv},
    {"inputs on different backends",
     [](PlanBuilder& b) {
       PlanId orders = b.scan("Orders@main");
       PlanId products = b.scan("Products@other");
       return b.add(JoinNode{SharedText("o"), SharedText("p"), orders, products, b.e("(eq $o/Id $p/Id)"), JoinKind::inner});
     },
     databases({"main", "other"}),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  input#1 <- fragment#2\n"
     "  Join Inner o, p on (eq $o/Id $p/Id)\n"
     "    left: Input input#0 (Id int64, Name string, Total int64)\n"
     "    right: Input input#1 (Id int64, Name string)\n"
     "fragment#1 on main\n"
     "  Scan Orders@main\n"
     "fragment#2 on other\n"
     "  Scan Products@other\n"
     "residual plan#2 Join: inputs on different backends\n"sv},
    {"no backend below",
     [](PlanBuilder& b) {
       ValuesNode values{{column("X", ir::ScalarKind::int64)}, {{b.e("1")}, {b.e("2")}}};
       return b.filter(b.add(std::move(values)), "(gt $X 1)");
     },
     databases({"main"}),
     "fragment#0 on residual (root)\n"
     "  Filter (gt $X 1)\n"
     "    Values (X int64) rows=2\n"
     "      [1]\n"
     "      [2]\n"
     "residual plan#1 Filter: no backend below\n"
     "residual plan#0 Values: no backend below\n"sv},
    {"a residual-owned source",
     [](PlanBuilder& b) { return b.filter(b.scan("Orders@residual"), "(gt $Total 10)"); },
     [](TestResolver& r) { r.backends["residual"] = shared(residual_capabilities()); },
     "fragment#0 on residual (root)\n"
     "  Filter (gt $Total 10)\n"
     "    Scan Orders@residual\n"
     "residual plan#1 Filter: an input runs residually\n"
     "residual plan#0 Scan: residual-owned source\n"sv},
    {"a sorted input of a residual keyset page",
     [](PlanBuilder& b) {
       PlanId sorted = b.sort(b.scan("Orders@main"), "$Id");
       return b.add(PageNode{TokenPaging{b.e("10"), std::nullopt}, sorted});
     },
     databases({"main"}, [](BackendCapabilities& c) { c.paging->keyset = false; }),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  Page token after=start take=10\n"
     "    Sort $Id asc nulls-first\n"
     "      Input input#0 (Id int64, Name string, Total int64)\n"
     "fragment#1 on main\n"
     "  Scan Orders@main\n"
     "residual plan#2 Page: missing query.page.keyset (Orders@main)\n"
     "residual plan#1 Sort: sorted input of a residual keyset page\n"sv},
    {"a per-row side of a residual expansion",
     [](PlanBuilder& b) {
       PlanId orders = b.scan("Orders@main");
       PlanId details = b.project(b.scan("Details@lines"), {{"OrderId", "$OrderId"}, {"Qty", "$Qty"}});
       return b.expand(orders, details, "Details@lines", {{"Id", "OrderId"}});
     },
     databases({"main", "lines"}),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  input#1 <- fragment#2\n"
     "  Expand Items via Items -> Details@lines Many on (Id=OrderId)\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "    each: Project OrderId=$OrderId, Qty=$Qty\n"
     "      Input input#1 (OrderId int64, Qty int64)\n"
     "fragment#1 on main\n"
     "  Scan Orders@main\n"
     "fragment#2 on lines\n"
     "  input#0 <- fragment#1 semi-join batch 8192 keys (Id)\n"
     "  Project OrderId=$OrderId, Qty=$Qty\n"
     "    Join Semi \0rows, \0keys on (eq $\"\0rows\"/OrderId $\"\0keys\"/Id)\n"
     "      left: Scan Details@lines\n"
     "      right: Input input#0 (Id int64)\n"
     "residual plan#3 Expand: inputs on different backends\n"
     "residual plan#2 Project: on a residual correlation path; cut below\n"sv},
    {"expand counts and nested rows",
     [](PlanBuilder& b) {
       PlanId orders = b.scan("Orders@main");
       PlanId counted = b.count(b.scan("Details@main"));
       PlanId expanded = b.expand(orders, counted, "Details@main", {{"Id", "OrderId"}});
       PlanId ids = b.project(expanded, {{"Id", "$Id"}});
       PlanId products = b.scan("Products@other");
       return b.add(JoinNode{SharedText("o"), SharedText("p"), ids, products, b.e("(eq $o/Id $p/Id)"), JoinKind::inner});
     },
     databases({"main", "other"}),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  input#1 <- fragment#2\n"
     "  input#2 <- fragment#3\n"
     "  Join Inner o, p on (eq $o/Id $p/Id)\n"
     "    left: Project Id=$Id\n"
     "      Expand Items via Items -> Details@main Many on (Id=OrderId)\n"
     "        Input input#0 (Id int64)\n"
     "        each: Count exact\n"
     "          Input input#1 (OrderId int64, Line int64, Qty int64)\n"
     "    right: Input input#2 (Id int64, Name string)\n"
     "fragment#1 on main\n"
     "  Project Id=$Id\n"
     "    Scan Orders@main\n"
     "fragment#2 on main\n"
     "  input#0 <- fragment#1 semi-join batch 8192 keys (Id)\n"
     "  Join Semi \0rows, \0keys on (eq $\"\0rows\"/OrderId $\"\0keys\"/Id)\n"
     "    left: Scan Details@main\n"
     "    right: Input input#0 (Id int64)\n"
     "fragment#3 on other\n"
     "  Scan Products@other\n"
     "residual plan#6 Join: inputs on different backends\n"
     "residual plan#4 Project: carries expand counts a node above would lose; cut below\n"
     "residual plan#3 Expand: output has nested rows; cut below\n"
     "residual plan#2 Count: on a residual correlation path; cut below\n"sv},
    {"an expansion across backends is a semi-join",
     [](PlanBuilder& b) {
       PlanId orders = b.page(b.sort(b.scan("Orders@main"), "$Id"), 0, 1000);
       return b.expand(orders, b.scan("Details@lines"), "Details@lines", {{"Id", "OrderId"}});
     },
     databases({"main", "lines"}),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  input#1 <- fragment#2\n"
     "  Expand Items via Items -> Details@lines Many on (Id=OrderId)\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "    each: Input input#1 (OrderId int64, Line int64, Qty int64)\n"
     "fragment#1 on main\n"
     "  Page offset skip=0 take=1000\n"
     "    Sort $Id asc nulls-first\n"
     "      Scan Orders@main\n"
     "fragment#2 on lines\n"
     "  input#0 <- fragment#1 semi-join batch 8192 keys (Id)\n"
     "  Join Semi \0rows, \0keys on (eq $\"\0rows\"/OrderId $\"\0keys\"/Id)\n"
     "    left: Scan Details@lines\n"
     "    right: Input input#0 (Id int64)\n"
     "residual plan#4 Expand: inputs on different backends\n"sv},
    {"each parent's first details in order come from the child backend",
     [](PlanBuilder& b) {
       PlanId details = b.page(b.sort(b.scan("Details@lines"), "$Line"), 0, 3);
       return b.expand(b.scan("Orders@main"), details, "Details@lines", {{"Id", "OrderId"}});
     },
     databases({"main", "lines"}),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  input#1 <- fragment#2\n"
     "  Expand Items via Items -> Details@lines Many on (Id=OrderId)\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "    each: Count none\n"
     "      Count none\n"
     "        Input input#1 (OrderId int64, Line int64, Qty int64)\n"
     "fragment#1 on main\n"
     "  Scan Orders@main\n"
     "fragment#2 on lines\n"
     "  input#0 <- fragment#1 semi-join batch 8192 keys (Id)\n"
     "  Project OrderId=$OrderId, Line=$Line, Qty=$Qty\n"
     "    Sort $Line asc nulls-first\n"
     "      Filter (le $\"\0rn\" 3)\n"
     "        Window partition [$OrderId] order [$Line asc nulls-first] [\0rn=row_number()]\n"
     "          Join Semi \0rows, \0keys on (eq $\"\0rows\"/OrderId $\"\0keys\"/Id)\n"
     "            left: Scan Details@lines\n"
     "            right: Input input#0 (Id int64)\n"
     "residual plan#4 Expand: inputs on different backends\n"
     "residual plan#2 Page: on a residual correlation path; cut below\n"
     "residual plan#1 Sort: on a residual correlation path; cut below\n"sv},
    {"a skip within each parent's details",
     [](PlanBuilder& b) {
       PlanId details = b.page(b.sort(b.scan("Details@lines"), "$Line"), 2, 3);
       return b.expand(b.scan("Orders@main"), details, "Details@lines", {{"Id", "OrderId"}});
     },
     databases({"main", "lines"}),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  input#1 <- fragment#2\n"
     "  Expand Items via Items -> Details@lines Many on (Id=OrderId)\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "    each: Count none\n"
     "      Count none\n"
     "        Input input#1 (OrderId int64, Line int64, Qty int64)\n"
     "fragment#1 on main\n"
     "  Scan Orders@main\n"
     "fragment#2 on lines\n"
     "  input#0 <- fragment#1 semi-join batch 8192 keys (Id)\n"
     "  Project OrderId=$OrderId, Line=$Line, Qty=$Qty\n"
     "    Sort $Line asc nulls-first\n"
     "      Filter (le $\"\0rn\" 5)\n"
     "        Filter (gt $\"\0rn\" 2)\n"
     "          Window partition [$OrderId] order [$Line asc nulls-first] [\0rn=row_number()]\n"
     "            Join Semi \0rows, \0keys on (eq $\"\0rows\"/OrderId $\"\0keys\"/Id)\n"
     "              left: Scan Details@lines\n"
     "              right: Input input#0 (Id int64)\n"
     "residual plan#4 Expand: inputs on different backends\n"
     "residual plan#2 Page: on a residual correlation path; cut below\n"
     "residual plan#1 Sort: on a residual correlation path; cut below\n"sv},
    {"each parent's count of details comes from the child backend",
     [](PlanBuilder& b) {
       ir::Measure count;
       count.name = SharedText("Count");
       PlanId details = b.add(AggregateNode{{}, {count}, b.scan("Details@lines")});
       return b.expand(b.scan("Orders@main"), details, "Details@lines", {{"Id", "OrderId"}});
     },
     databases({"main", "lines"}),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  input#1 <- fragment#2\n"
     "  Expand Items via Items -> Details@lines Many on (Id=OrderId)\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "    each: Project Count=(case (when (isnull $\"\0sum\") 0) (when true $\"\0sum\"))\n"
     "      Aggregate by [] measures [\0sum=sum($Count)]\n"
     "        Input input#1 (OrderId int64, Count int64)\n"
     "fragment#1 on main\n"
     "  Scan Orders@main\n"
     "fragment#2 on lines\n"
     "  input#0 <- fragment#1 semi-join batch 8192 keys (Id)\n"
     "  Aggregate by [OrderId=$OrderId] measures [Count=count()]\n"
     "    Join Semi \0rows, \0keys on (eq $\"\0rows\"/OrderId $\"\0keys\"/Id)\n"
     "      left: Scan Details@lines\n"
     "      right: Input input#0 (Id int64)\n"
     "residual plan#3 Expand: inputs on different backends\n"
     "residual plan#1 Aggregate: on a residual correlation path; cut below\n"sv},
    {"rows a backend cannot insert from a query are read first and sent as values",
     [](PlanBuilder& b) {
       PlanId rows = b.project(b.filter(b.scan("Orders@main"), "(gt $Total 10)"), {{"Id", "$Id"}});
       return b.add(InsertNode{source("Orders@main"), {}, rows, Returning::nothing});
     },
     databases({"main"}, [](BackendCapabilities& c) { c.mutation->insert_from_query = false; }),
     "fragment#0 on main (root)\n"
     "  input#0 <- fragment#1\n"
     "  Insert Orders@main returning=nothing\n"
     "    Input input#0 (Id int64)\n"
     "fragment#1 on main\n"
     "  Project Id=$Id\n"
     "    Filter (gt $Total 10)\n"
     "      Scan Orders@main\n"sv},
    {"a nested side one statement cannot read",
     [](PlanBuilder& b) {
       PlanId details = b.filter(b.sort(b.scan("Details@main"), "$Line"), "(gt $Qty 1)");
       return b.expand(b.scan("Orders@main"), details, "Details@main", {{"Id", "OrderId"}});
     },
     databases({"main"}, [](BackendCapabilities& c) {
       c.statement = StatementCaps{std::nullopt, std::nullopt, true, false};
       c.relationships->nested_chain = false;
     }),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  input#1 <- fragment#2\n"
     "  Expand Items via Items -> Details@main Many on (Id=OrderId)\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "    each: Filter (gt $Qty 1)\n"
     "      Sort $Line asc nulls-first\n"
     "        Input input#1 (OrderId int64, Line int64, Qty int64)\n"
     "fragment#1 on main\n"
     "  Scan Orders@main\n"
     "fragment#2 on main\n"
     "  input#0 <- fragment#1 semi-join batch 8192 keys (Id)\n"
     "  Join Semi \0rows, \0keys on (eq $\"\0rows\"/OrderId $\"\0keys\"/Id)\n"
     "    left: Scan Details@main\n"
     "    right: Input input#0 (Id int64)\n"
     "residual plan#4 Expand: missing statement.nested_read_in_one_statement (sub-plan shape) (Details@main)\n"
     "residual plan#2 Filter: on a residual correlation path; cut below\n"
     "residual plan#1 Sort: on a residual correlation path; cut below\n"sv},
    {"a nested lookup without an index",
     [](PlanBuilder& b) { return b.expand(b.scan("Orders@main"), b.scan("Details@main"), "Details@main", {{"Id", "OrderId"}}); },
     databases({"main"}, [](BackendCapabilities& c) {
       c.statement = StatementCaps{std::vector<std::vector<SharedText>>{{SharedText("Line"), SharedText("OrderId")}}, std::nullopt,
                                   false, false};
     }),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  input#1 <- fragment#2\n"
     "  Expand Items via Items -> Details@main Many on (Id=OrderId)\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "    each: Input input#1 (OrderId int64, Line int64, Qty int64)\n"
     "fragment#1 on main\n"
     "  Scan Orders@main\n"
     "fragment#2 on main\n"
     "  input#0 <- fragment#1 semi-join batch 8192 keys (Id)\n"
     "  Join Semi \0rows, \0keys on (eq $\"\0rows\"/OrderId $\"\0keys\"/Id)\n"
     "    left: Scan Details@main\n"
     "    right: Input input#0 (Id int64)\n"
     "residual plan#2 Expand: missing statement.nested_lookup (the navigation's keys are not indexed) (Details@main)\n"sv},
    {"a page inside nested rows",
     [](PlanBuilder& b) {
       PlanId details = b.page(b.sort(b.scan("Details@main"), "$Line"), 0, 3);
       return b.expand(b.scan("Orders@main"), details, "Details@main", {{"Id", "OrderId"}});
     },
     databases({"main"}, [](BackendCapabilities& c) { c.paging->nested = false; }),
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  input#1 <- fragment#2\n"
     "  Expand Items via Items -> Details@main Many on (Id=OrderId)\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "    each: Count none\n"
     "      Count none\n"
     "        Input input#1 (OrderId int64, Line int64, Qty int64)\n"
     "fragment#1 on main\n"
     "  Scan Orders@main\n"
     "fragment#2 on main\n"
     "  input#0 <- fragment#1 semi-join batch 8192 keys (Id)\n"
     "  Project OrderId=$OrderId, Line=$Line, Qty=$Qty\n"
     "    Sort $Line asc nulls-first\n"
     "      Filter (le $\"\0rn\" 3)\n"
     "        Window partition [$OrderId] order [$Line asc nulls-first] [\0rn=row_number()]\n"
     "          Join Semi \0rows, \0keys on (eq $\"\0rows\"/OrderId $\"\0keys\"/Id)\n"
     "            left: Scan Details@main\n"
     "            right: Input input#0 (Id int64)\n"
     "residual plan#4 Expand: an input runs residually\n"
     "residual plan#2 Page: missing query.page.nested (Details@main)\n"
     "residual plan#1 Sort: on a residual correlation path; cut below\n"sv},
    {"a database function in the residual executor",
     [](PlanBuilder& b) { return b.filter(b.filter(b.scan("Orders@main"), "(like {codepoint} $Name 'a%')"), "(gt (db round $Total) 1)"); },
     databases({"main"}, [](BackendCapabilities& c) { c.filter->like = false; }),
     "error: plan#2: db.round has database semantics and must run in the database that holds the rows, but this Filter would run in the residual executor (missing query.filter.like (Orders@main))"sv},
    {"two backends in a union",
     [](PlanBuilder& b) { return b.add(UnionNode{{b.scan("Orders@main"), b.scan("Orders@other")}}); },
     databases({"main", "other"}),
     "error: the plan uses backends main (sets Orders) and other (sets Orders); only one backend can serve this part of the request"sv},
};

TEST(PlannerGraph, CutsPlansAsDeclared) {
  for (const GraphCase& c : graph_cases) {
    SCOPED_TRACE(c.name);
    PlanBuilder builder;
    const PlanId root = c.build(builder);
    TestResolver resolver;
    c.backends(resolver);
    const std::string actual = planned_text(builder, root, resolver);
    if (std::getenv("DUMP")) std::cout << "=== " << c.name << "\n" << actual << "\n=== end\n";
    EXPECT_EQ(actual, c.expected);
  }
}

// Validation refuses unresolved collations, so the plan is validated resolved and the predicate
// swapped afterwards, as a caller that skipped resolving would hand it over.
TEST(PlannerGraph, CutsAnUnresolvedCollation) {
  PlanBuilder builder;
  const PlanId scan = builder.scan("Orders@main");
  const PlanId root = builder.filter(scan, "(eq {codepoint} $Name 'x')");
  const PlanColumns types = row_types(builder.plan, root);
  ASSERT_TRUE(builder.plan.replace(root, FilterNode{scan, builder.e("(eq {unresolved} $Name 'x')")}).has_value());
  TestResolver resolver;
  databases({"main"})(resolver);
  Planner planner{resolver, nullptr, {}, 8192, 0, false};
  auto planned = planner.plan(builder.plan, root, types);
  ASSERT_TRUE(planned.has_value()) << planned.error().message;
  ASSERT_EQ(planned->fragments.size(), 2u);
  EXPECT_EQ(planned->fragments[0].database, "residual");
  const PlacementRecord& filter = planned->placement_records.front();
  EXPECT_EQ(filter.node, index(root));
  ASSERT_TRUE(filter.reason.has_value());
  EXPECT_EQ(filter.reason->text(), "unresolved collation or enum literal");
  EXPECT_EQ(filter.reason->label(), "unresolved");
}

struct BatchCase {
  std::optional<std::uint32_t> budget;  // the child backend's; none: 60000
  std::vector<std::pair<std::string_view, std::string_view>> keys;
  std::uint32_t key_batch;
  std::uint32_t expected;
};

// The parents are a page of 1000 orders on one backend and their details live on another, so
// each batch binds up to `batch` parent keys and the whole page costs one child statement.
TEST(PlannerSemiJoin, BatchesKeysWithinTheChildBudget) {
  const BatchCase cases[] = {
      {std::nullopt, {{"Id", "OrderId"}}, 8192, 8192},
      {30000, {{"Id", "OrderId"}}, 8192, 8192},
      {std::nullopt, {{"Id", "OrderId"}}, 65536, 32768},
      {30000, {{"Id", "OrderId"}}, 65536, 16384},
      {60000, {{"Id", "OrderId"}, {"Total", "Line"}}, 65536, 16384},
      {30000, {{"Id", "OrderId"}, {"Total", "Line"}}, 65536, 8192},
      {30000, {{"Id", "OrderId"}, {"Total", "Line"}}, 1000, 512},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.budget.value_or(60000) << " budget, " << c.keys.size() << " keys, key batch "
                                      << c.key_batch);
    PlanBuilder b;
    const PlanId orders = b.page(b.sort(b.scan("Orders@main"), "$Id"), 0, 1000);
    const PlanId root = b.expand(orders, b.scan("Details@lines"), "Details@lines", c.keys);
    TestResolver resolver;
    resolver.backends["main"] = shared(database());
    resolver.backends["lines"] = shared(database(c.budget));
    Planner planner{resolver, nullptr, {}, c.key_batch, 0, false};
    auto planned = planner.plan(b.plan, root, row_types(b.plan, root));
    ASSERT_TRUE(planned.has_value()) << planned.error().message;
    ASSERT_EQ(planned->fragments.size(), 3u);
    const ir::Fragment& child = planned->fragments[2];
    EXPECT_EQ(child.database, "lines");
    ASSERT_EQ(child.bindings.size(), 1u);
    const ir::Binding& binding = child.bindings.front();
    EXPECT_EQ(binding.kind, ir::BindingKind::semi_join);
    EXPECT_EQ(binding.from, 1u);  // the page of parents
    EXPECT_EQ(binding.batch, c.expected);
    ASSERT_EQ(binding.keys.size(), c.keys.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i) EXPECT_EQ(binding.keys[i], c.keys[i].first);
    // 1000 parent keys fit one batch: one statement for the parents, one for their details.
    EXPECT_GE(binding.batch, 512u);
  }
}

TEST(PlannerSemiJoin, RefusesAKeyRowWiderThanTheBudget) {
  PlanBuilder b;
  const PlanId root = b.expand(b.scan("Orders@main"), b.scan("Details@lines"), "Details@lines", {{"Id", "OrderId"}, {"Total", "Line"}});
  TestResolver resolver;
  resolver.backends["main"] = shared(database());
  resolver.backends["lines"] = shared(database(1));
  Planner planner{resolver, nullptr, {}, 8192, 0, false};
  auto planned = planner.plan(b.plan, root, row_types(b.plan, root));
  ASSERT_FALSE(planned.has_value());
  EXPECT_EQ(planned.error().code, PlannerErrorCode::message);
  // The node is the consumer's new root, in the consumer fragment's own plan.
  EXPECT_EQ(planned.error().message, "plan#2: a key row exceeds the backend's bound-parameter budget");
}

TEST(PlannerSemiJoin, ReadsTheWholeChildWhereTheBackendCannotBindKeys) {
  PlanBuilder b;
  const PlanId root = b.expand(b.scan("Orders@main"), b.scan("Details@lines"), "Details@lines", {{"Id", "OrderId"}});
  TestResolver resolver;
  databases({"main", "lines"}, [](BackendCapabilities& c) { c.semijoin_keys = false; }, "lines")(resolver);
  Planner planner{resolver, nullptr, {}, 8192, 0, false};
  auto planned = planner.plan(b.plan, root, row_types(b.plan, root));
  ASSERT_TRUE(planned.has_value()) << planned.error().message;
  ASSERT_EQ(planned->fragments.size(), 3u);
  EXPECT_TRUE(planned->fragments[2].bindings.empty());
}

struct GraphCheckCase {
  std::string_view name;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> reads;  // per fragment: (slot, from)
  std::uint32_t root;
  std::string_view expected;
};

ir::Fragment reading(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& reads) {
  ir::Fragment fragment;
  fragment.database = SharedText("residual");
  std::vector<PlanId> inputs;
  for (const auto& [slot, from] : reads) {
    inputs.push_back(*fragment.plan.add(InputNode{{column("X", ir::ScalarKind::int64)}, slot}));
    fragment.bindings.push_back(ir::Binding::rows(slot, from));
  }
  fragment.root = inputs.size() == 1 ? inputs.front() : *fragment.plan.add(UnionNode{inputs});
  return fragment;
}

TEST(PlannerGraphCheck, RefusesABrokenGraphWithItsOwnText) {
  const GraphCheckCase cases[] = {
      {"a cycle", {{{0, 1}}, {{0, 0}}}, 0, "the fragment graph has a cycle through fragment#0"},
      {"a cycle below the root", {{{0, 1}}, {{0, 2}}, {{0, 1}}}, 0, "the fragment graph has a cycle through fragment#1"},
      {"a root outside the graph", {{{0, 1}}, {}}, 2, "fragment#2 is not a fragment of this graph"},
      {"a producer outside the graph", {{{0, 5}}}, 0, "fragment#5 is not a fragment of this graph"},
      {"a chain", {{{0, 1}, {1, 2}}, {{0, 2}}, {}}, 0, ""},
  };
  for (const GraphCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    ir::FragmentGraph graph;
    graph.root = c.root;
    for (const auto& reads : c.reads) {
      if (reads.empty()) {
        ir::Fragment leaf;
        leaf.database = SharedText("main");
        leaf.root = *leaf.plan.add(ScanNode{source("Orders@main")});
        graph.fragments.push_back(std::move(leaf));
      } else {
        graph.fragments.push_back(reading(reads));
      }
    }
    auto checked = check_graph(graph);
    if (c.expected.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error().message;
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().code, PlannerErrorCode::graph_check);
      EXPECT_EQ(checked.error().message, c.expected);
    }
  }
}

struct UnboundedCase {
  std::string_view name;
  std::function<PlanId(PlanBuilder&)> build;
  std::uint8_t mode;
  std::string_view expected;  // the warnings, or the error
};

// The backend can neither page nor count exactly, so those run in the residual executor.
const UnboundedCase unbounded_cases[] = {
    {"a count over every row, unchecked", [](PlanBuilder& b) { return b.count(b.scan("Orders@main")); }, 0, ""},
    {"a count over every row, warned", [](PlanBuilder& b) { return b.count(b.scan("Orders@main")); }, 1,
     "warning: $count at plan#1\n"},
    {"a count over every row, refused", [](PlanBuilder& b) { return b.count(b.scan("Orders@main")); }, 2,
     "error: plan#1: $count over Orders would run in the residual executor over every row the backend returns"},
    {"a skip over every row", [](PlanBuilder& b) { return b.page(b.scan("Orders@main"), 5, 10); }, 1,
     "warning: $skip at plan#1\n"},
    {"a skip of nothing", [](PlanBuilder& b) { return b.page(b.scan("Orders@main"), 0, 10); }, 2, ""},
    {"a count over a bounded page", [](PlanBuilder& b) { return b.count(b.page(b.scan("Orders@main"), 0, 10)); }, 2, ""},
    {"a count over the residual store", [](PlanBuilder& b) { return b.count(b.scan("Orders@residual")); }, 2, ""},
};

TEST(PlannerUnboundedResidual, WarnsOrRefusesByMode) {
  for (const UnboundedCase& c : unbounded_cases) {
    SCOPED_TRACE(c.name);
    PlanBuilder builder;
    const PlanId root = c.build(builder);
    TestResolver resolver;
    databases({"main"}, [](BackendCapabilities& caps) {
      caps.count_exact = false;
      caps.paging.reset();
    })(resolver);
    resolver.backends["residual"] = shared(residual_capabilities());
    const std::string text = planned_text(builder, root, resolver, 8192, c.mode);
    if (c.expected.starts_with("error: ")) {
      EXPECT_EQ(text, c.expected);
    } else {
      const auto warnings = text.find("warning: ");
      EXPECT_EQ(warnings == std::string::npos ? std::string() : text.substr(warnings), c.expected);
    }
  }
}

TEST(PlannerEntry, RefusesABatchRootBeforeResolvingAnything) {
  PlanBuilder b;
  const PlanId scan = b.scan("Orders@main");
  const PlanId root = b.add(BatchNode{{b.add(InsertNode{source("Orders@main"), {}, scan, Returning::nothing})}, {}, {}, OnError::stop});
  TestResolver resolver;
  Planner planner{resolver, nullptr, {}, 8192, 0, false};
  auto planned = planner.plan(b.plan, root, PlanColumns{});
  ASSERT_FALSE(planned.has_value());
  EXPECT_EQ(planned.error().code, PlannerErrorCode::is_a_batch);
  EXPECT_EQ(planned.error().message, fmt::format("plan#{} is a Batch; use Planner::plan_batch", index(root)));
  EXPECT_TRUE(resolver.calls.empty());
}

TEST(PlannerEntry, ResolvesEachSourceOnceIncludingSubPlans) {
  PlanBuilder b;
  const PlanId left = b.scan("Orders@main");
  const PlanId right = b.scan("Orders@main");
  const PlanId join = b.add(JoinNode{SharedText("a"), SharedText("b"), left, right, b.e("(eq $a/Id $b/Id)"), JoinKind::inner});
  const PlanId details = b.scan("Details@main");
  const PlanId root = b.filter(b.project(join, {{"Id", "$a/Id"}}), fmt::format("(exists plan#{} (on Id OrderId))", index(details)));
  TestResolver resolver;
  databases({"main"})(resolver);
  Planner planner{resolver, nullptr, {}, 8192, 0, false};
  auto planned = planner.plan(b.plan, root, row_types(b.plan, root));
  ASSERT_TRUE(planned.has_value()) << planned.error().message;
  EXPECT_EQ(resolver.calls, (std::map<std::string, int>{{"Details@main", 1}, {"Orders@main", 1}}));
  EXPECT_EQ(planned->fragments.size(), 1u);
}

struct RefusalCase {
  std::string_view name;
  std::function<PlanId(PlanBuilder&)> build;
  std::function<void(BackendCapabilities&)> tweak;
  std::string_view expected;
};

const RefusalCase refusal_cases[] = {
    {"an insert the backend cannot run",
     [](PlanBuilder& b) {
       ValuesNode values{{column("Id", ir::ScalarKind::int64)}, {{b.e("1")}}};
       return b.add(InsertNode{source("Orders@main"), {}, b.add(std::move(values)), Returning::nothing});
     },
     [](BackendCapabilities& c) { c.mutation->insert = false; },
     "plan#1: Insert must run on its backend, but missing mutation.insert (Orders@main)"},
    {"an update that returns rows on a backend that cannot",
     [](PlanBuilder& b) {
       UpdateNode update;
       update.target = source("Orders@main");
       update.set = {{SharedText("Total"), b.e("5")}};
       update.selector = WhereSelector{b.e("(gt $Total 1)")};
       update.returning = Returning::full;
       return b.add(std::move(update));
     },
     [](BackendCapabilities& c) { c.mutation->returning = false; },
     "plan#0: Update must run on its backend, but missing mutation.returning (Orders@main)"},
    {"a delete by criteria",
     [](PlanBuilder& b) {
       return b.add(DeleteNode{std::nullopt, source("Orders@main"), WhereSelector{b.e("(gt $Total 1)")}});
     },
     [](BackendCapabilities& c) { c.mutation->by_criteria = false; },
     "plan#0: Delete must run on its backend, but missing mutation.by_criteria (Orders@main)"},
    {"a write to the residual store",
     [](PlanBuilder& b) { return b.add(DeleteNode{std::nullopt, source("Orders@residual"), WhereSelector{b.e("(gt $Total 1)")}}); },
     {},
     "plan#0: a write to an entity set the residual executor owns"},
    {"a native source the backend does not run",
     [](PlanBuilder& b) { return b.add(NativeNode{source("Orders@main"), {}, {column("Id", ir::ScalarKind::int64)}}); },
     [](BackendCapabilities& c) { c.native = false; },
     "plan#0: Native must run on its backend, but missing query.native (Orders@main)"},
};

TEST(PlannerRefusals, NameTheNodeAndTheReason) {
  for (const RefusalCase& c : refusal_cases) {
    SCOPED_TRACE(c.name);
    PlanBuilder builder;
    const PlanId root = c.build(builder);
    TestResolver resolver;
    databases({"main"}, c.tweak)(resolver);
    resolver.backends["residual"] = shared(residual_capabilities());
    EXPECT_EQ(planned_text(builder, root, resolver), "error: " + std::string(c.expected));
  }
}

struct CollationCase {
  std::string_view name;
  std::string_view predicate;  // empty: sort by Name under the collation instead
  std::string_view collation;
  std::function<void(CollationCaps&)> declare;
  std::string_view expected;  // empty: planned
};

CollationDecl german(IdSet<CollationUse> residual_uses, std::optional<std::string_view> display = std::nullopt) {
  CollationDecl entry{std::nullopt, SharedText("de"), IdSet<CaseMode>::first(3), IdSet<CollationUse>::first(5), residual_uses};
  if (display) entry.display = SharedText(*display);
  return entry;
}

const CollationCase collation_cases[] = {
    {"a residual sort the executor may not order", "", "{\"de\" cs}",
     [](CollationCaps& c) { c.entries.push_back(german({CollationUse::equality})); },
     "plan#1: `Name` uses the database collation `de`; `orderby` under it cannot run in the database for this request"},
    {"a residual sort the executor may order", "", "{\"de\" cs}",
     [](CollationCaps& c) { c.entries.push_back(german({CollationUse::sort})); }, ""},
    {"a collation the source does not list", "", "{\"de\" cs}", [](CollationCaps&) {}, ""},
    {"a source whose unnamed entry covers every name", "", "{\"de\" cs}",
     [](CollationCaps& c) {
       c.entries.push_back(german({}));
       c.any_name = true;
     },
     ""},
    {"code point comparison", "", "{codepoint}", [](CollationCaps& c) { c.entries.push_back(german({})); }, ""},
    {"the display name of the collation", "", "{\"de\" cs}",
     [](CollationCaps& c) { c.entries.push_back(german({CollationUse::equality}, "German")); },
     "plan#1: `Name` uses the database collation `German`; `orderby` under it cannot run in the database for this request"},
    {"two literals compared", "(eq {\"de\" cs} 'a' 'b')", "",
     [](CollationCaps& c) { c.entries.push_back(german({CollationUse::sort})); },
     "plan#1: the text compared uses the database collation `de`; `eq` under it cannot run in the database for this "
     "request"},
    {"a prefix test", "(startswith {\"de\" cs} $Name 'a')", "",
     [](CollationCaps& c) { c.entries.push_back(german({CollationUse::equality})); },
     "plan#1: `Name` uses the database collation `de`; `startswith` under it cannot run in the database for this "
     "request"},
    {"a containment test the executor may run", "(contains {\"de\" cs} $Name 'a')", "",
     [](CollationCaps& c) { c.entries.push_back(german({CollationUse::substring})); }, ""},
};

// The backend can neither sort nor compare, so the node runs in the residual executor.
TEST(PlannerResidualCollation, RefusesComparisonsTheExecutorCannotReproduce) {
  for (const CollationCase& c : collation_cases) {
    SCOPED_TRACE(c.name);
    PlanBuilder b;
    const PlanId scan = b.scan("Orders@main");
    PlanId root{};
    if (c.predicate.empty()) {
      const std::string key = "$Name";
      SortNode sort{{SortKey{std::nullopt, b.e(key), SortDirection::asc, NullsOrder::first}}, scan};
      if (c.collation != "{codepoint}") {
        sort.keys[0].collation = Collation{CollationName{CollationName::Kind::named, SharedText("de")}, ir::CaseMode::sensitive};
      } else {
        sort.keys[0].collation = Collation{};
      }
      root = b.add(std::move(sort));
    } else {
      root = b.filter(scan, c.predicate);
    }
    TestResolver resolver;
    databases({"main"}, [&](BackendCapabilities& caps) {
      caps.sort.reset();
      caps.filter->comparison = false;
      caps.filter->functions = {};
      caps.collations = CollationCaps{{CollationDecl{std::nullopt, std::nullopt, IdSet<CaseMode>::first(3),
                                                     IdSet<CollationUse>::first(5), IdSet<CollationUse>::first(5)}},
                                      false};
      c.declare(*caps.collations);
    })(resolver);
    const std::string text = planned_text(b, root, resolver);
    if (c.expected.empty()) {
      EXPECT_TRUE(text.starts_with("fragment#0 on residual")) << text;
    } else {
      EXPECT_EQ(text, "error: " + std::string(c.expected));
    }
  }
}

struct ExistsCase {
  std::string_view name;
  std::string_view details_filter;
  bool paged;
  std::string_view expected;
};

// Orders on one backend keep those with a detail on another: where the details fragment is
// bounded by its whole key, the orders are fetched by the details' order keys; otherwise the
// two backends would meet in a filter, which is refused.
const ExistsCase exists_cases[] = {
    {"the whole key bound", "(and (eq $OrderId 7) (eq $Line 2))", false,
     "fragment#0 on residual (root)\n"
     "  input#0 <- fragment#1\n"
     "  input#1 <- fragment#2\n"
     "  Filter (exists plan#1 (on Id OrderId))\n"
     "    Input input#0 (Id int64, Name string, Total int64)\n"
     "    plan#1: Input input#1 (OrderId int64)\n"
     "fragment#1 on main\n"
     "  input#0 <- fragment#2 semi-join batch 8192 keys (OrderId)\n"
     "  Join Semi \0rows, \0keys on (eq $\"\0rows\"/Id $\"\0keys\"/OrderId)\n"
     "    left: Scan Orders@main\n"
     "    right: Input input#0 (OrderId int64)\n"
     "fragment#2 on lines\n"
     "  Project OrderId=$OrderId\n"
     "    Filter (and (eq $OrderId 7) (eq $Line 2))\n"
     "      Scan Details@lines\n"
     "residual plan#3 Filter: inputs on different backends\n"sv},
    {"part of the key bound", "(eq $OrderId 7)", false,
     "error: the plan uses backends lines (sets Details) and main (sets Orders); only one backend can serve this part of "
     "the request"},
};

TEST(PlannerSemiJoin, FetchesRowsByTheKeysOfABoundedExistsFragment) {
  catalog::EntitySet details = catalog::EntitySet::make(SharedText("Details"), SharedText("lines"));
  details.keys = {SharedText("OrderId"), SharedText("Line")};
  const catalog::ServiceCatalog catalog = catalog::ServiceCatalog{}.with_set(std::move(details));
  for (const ExistsCase& c : exists_cases) {
    SCOPED_TRACE(c.name);
    PlanBuilder b;
    PlanId sub = b.filter(b.scan("Details@lines"), c.details_filter);
    if (c.paged) sub = b.page(sub, 0, 50);
    const PlanId root = b.filter(b.scan("Orders@main"), fmt::format("(exists plan#{} (on Id OrderId))", index(sub)));
    TestResolver resolver;
    databases({"main", "lines"})(resolver);
    const std::string actual = planned_text(b, root, resolver, 8192, 0, &catalog);
    if (std::getenv("DUMP")) std::cout << "=== " << c.name << "\n" << actual << "\n=== end\n";
    EXPECT_EQ(actual, c.expected);
  }
}

struct StatementCase {
  std::string_view name;
  std::string_view details;  // where the details live
  std::function<void(BackendCapabilities&)> tweak;  // applied to the orders' backend
  std::uint32_t key_batch;
  int statements;
};

// /Orders?$expand=OrderDetails&$top=1000: the statements the backends run for one page of 1000
// orders. A backend fragment runs once, a semi-join consumer once per batch of parent keys.
TEST(PlannerSemiJoin, APageOfParentsCostsABoundedNumberOfStatements) {
  const StatementCase cases[] = {
      {"one backend that expands", "Details@main", {}, 8192, 1},
      {"one backend that cannot expand", "Details@main", [](BackendCapabilities& c) { c.relationships->expand = false; }, 8192, 2},
      {"details on another backend", "Details@lines", {}, 8192, 2},
      {"details on another backend, small key batches", "Details@lines", {}, 256, 5},
  };
  constexpr std::uint32_t parents = 1000;
  for (const StatementCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlanBuilder b;
    const PlanId orders = b.page(b.sort(b.scan("Orders@main"), "$Id"), 0, parents);
    const PlanId root = b.expand(orders, b.scan(c.details), c.details, {{"Id", "OrderId"}}, "OrderDetails");
    TestResolver resolver;
    databases({"main", "lines"}, c.tweak)(resolver);
    Planner planner{resolver, nullptr, {}, c.key_batch, 0, false};
    auto planned = planner.plan(b.plan, root, row_types(b.plan, root));
    ASSERT_TRUE(planned.has_value()) << planned.error().message;
    int statements = 0;
    for (const ir::Fragment& fragment : planned->fragments) {
      if (fragment.database == "residual") continue;
      const auto semi = std::find_if(fragment.bindings.begin(), fragment.bindings.end(),
                                     [](const ir::Binding& binding) { return binding.kind == ir::BindingKind::semi_join; });
      statements += semi == fragment.bindings.end() ? 1 : int((parents + semi->batch - 1) / semi->batch);
    }
    EXPECT_EQ(statements, c.statements);
  }
}

struct StampCase {
  std::string_view name;
  std::string_view products;  // where the joined products live
  std::optional<std::uint8_t> main_setting;
  std::optional<std::uint8_t> other_setting;
  std::vector<std::uint8_t> expected;  // per fragment
};

TEST(PlannerStamping, GivesBackendFragmentsTheirSourceSettingAcrossBackends) {
  const StampCase cases[] = {
      {"two backends", "Products@other", 3, 7, {255, 3, 7}},
      {"one backend declares nothing", "Products@other", std::nullopt, 7, {255, 255, 7}},
      {"one backend", "Products@main", 3, 3, {255}},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlanBuilder b;
    const PlanId orders = b.scan("Orders@main");
    const PlanId products = b.scan(c.products);
    const PlanId root =
        b.add(JoinNode{SharedText("o"), SharedText("p"), orders, products, b.e("(eq $o/Id $p/Id)"), JoinKind::inner});
    TestResolver resolver;
    auto declare = [](std::optional<std::uint8_t> setting) {
      BackendCapabilities caps = database();
      if (setting) caps.dialect_codes = DialectCodes{{1}, *setting, 0};
      return shared(std::move(caps));
    };
    resolver.backends["main"] = declare(c.main_setting);
    resolver.backends["other"] = declare(c.other_setting);
    Planner planner{resolver, nullptr, {}, 8192, 0, false};
    auto planned = planner.plan(b.plan, root, row_types(b.plan, root));
    ASSERT_TRUE(planned.has_value()) << planned.error().message;
    std::vector<std::uint8_t> settings;
    for (const ir::Fragment& fragment : planned->fragments) settings.push_back(fragment.source_setting);
    EXPECT_EQ(settings, c.expected);
  }
}

}  // namespace
}  // namespace vorel::planner
