// Paging, keyset pages, limits, the path kinds and the plan finishing of the lowering.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <vorel/odata/catalog_schema.hpp>
#include <vorel/odata/engine_entry.hpp>
#include <vorel/odata/error_reply.hpp>
#include <vorel/odata/exec_context.hpp>
#include <vorel/odata/lower.hpp>
#include <vorel/odata/write_plan.hpp>

#include "lower/lower_errors.hpp"
#include "lower/predicate.hpp"
#include "lower_fixture.hpp"

namespace vorel::odata {
namespace {

using testing::LowerCall;
using testing::lower_engine;
using testing::lower_target;
using testing::plan_text;

std::string first_line(const LoweredRead& read) {
  const std::string text = plan_text(read);
  return text.substr(0, text.find('\n'));
}

TEST(LowerPaging, ThePageIsTheSmallestOfServiceSetAndPreference) {
  struct Case {
    std::optional<std::uint64_t> service;
    std::string_view target;
    std::optional<std::uint64_t> preferred;
    std::uint64_t page;
    ReadKind kind;
    std::string_view page_node;
  };
  const Case cases[] = {
      {100, "/Orders", std::nullopt, 100, ReadKind::paged_page, "Page offset skip=0 take=101"},
      // The service's default must not widen a set's own smaller page.
      {1000, "/Notes", std::nullopt, 20, ReadKind::paged_page, "Page offset skip=0 take=21"},
      {std::nullopt, "/Notes", 10, 10, ReadKind::paged_page, "Page offset skip=0 take=11"},
      {std::nullopt, "/Orders", 5000, 1000, ReadKind::paged_page, "Page offset skip=0 take=1001"},
      {std::nullopt, "/Orders", 0, 1, ReadKind::paged_page, "Page offset skip=0 take=2"},
      // $top within the page needs no look-ahead row.
      {std::nullopt, "/Notes?$top=20", std::nullopt, 20, ReadKind::page, "Page offset skip=0 take=20"},
      {std::nullopt, "/Notes?$top=21&$skip=4", std::nullopt, 20, ReadKind::paged_page, "Page offset skip=4 take=21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EngineSettings settings;
    settings.max_page_size = c.service;
    const auto engine = lower_engine(settings);
    auto read = lower_target(engine, c.target, LowerCall{.client_page_size = c.preferred});
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->page_size, c.page);
    EXPECT_EQ(read->kind, c.kind);
    EXPECT_EQ(first_line(*read), c.page_node);
  }
}

TEST(LowerKeyset, ThePageContinuesAfterTheCursorOfTheKey) {
  const auto engine = lower_engine();
  auto first = lower_target(engine, "/Orders?$select=Name", LowerCall{.keyset_backend = true});
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(first->cursor_positions, std::vector<std::size_t>{1});
  EXPECT_TRUE(first->shape.columns[1].visible);
  // A service that leaves keys out of a selection still carries the cursor column, hidden.
  EngineSettings without_keys;
  without_keys.limits.select_keys = false;
  const auto keyless = lower_engine(without_keys);
  auto hidden = lower_target(keyless, "/Orders?$select=Name", LowerCall{.keyset_backend = true});
  ASSERT_TRUE(hidden.has_value()) << hidden.error().message;
  ASSERT_EQ(hidden->cursor_positions, std::vector<std::size_t>{1});
  EXPECT_EQ(hidden->shape.columns[1].property.name, "ID");
  EXPECT_FALSE(hidden->shape.columns[1].visible);

  auto next = lower_target(engine, "/Lines",
                           LowerCall{.keyset_backend = true, .cursor = std::vector{ir::Value::int64(4), ir::Value::int64(2)}});
  ASSERT_TRUE(next.has_value()) << next.error().message;
  EXPECT_EQ(plan_text(*next),
            "Page token after=[4 2] take=1001\n"
            "  Sort $OrderId asc nulls-first, $LineNo asc nulls-first\n"
            "    Scan Lines@main\n");
  EXPECT_EQ(next->cursor_positions, (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(finish_read_plan(engine, *next).has_value());

  // Without a keyset backend the first page is an offset page and names no cursor.
  auto offset = lower_target(engine, "/Orders");
  ASSERT_TRUE(offset.has_value());
  EXPECT_TRUE(offset->cursor_positions.empty());
}

TEST(LowerKeyset, RefusesACursorThatDoesNotFitTheRead) {
  const auto engine = lower_engine();
  struct Case {
    std::string_view target;
    std::vector<ir::Value> cursor;
  };
  const Case cases[] = {
      {"/Orders?$orderby=Name", {ir::Value::string("x")}},   // no keyset columns after $orderby
      {"/Orders", {ir::Value::string("5")}},                  // ID takes an Int64 value
      {"/Orders", {ir::Value::null()}},                       // ID admits no null
      {"/Orders", {ir::Value::int64(1), ir::Value::int64(2)}},  // one value too many
      {"/Lines", {ir::Value::int64(1)}},                      // one value too few
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto read = lower_target(engine, c.target, LowerCall{.keyset_backend = true, .cursor = c.cursor});
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().status, 400);
    EXPECT_EQ(read.error().message, "$skiptoken is not valid for this request");
    EXPECT_EQ(read.error().target(), "$skiptoken");
  }
}

TEST(LowerLimits, LambdaNestingAndOrderbyItemsAreBoundedByTheSettings) {
  EngineSettings settings;
  settings.limits.max_lambda_depth = 1;
  settings.limits.max_orderby_items = 2;
  const auto engine = lower_engine(settings);
  auto nested = lower_target(engine, "/Customers?$filter=Orders/any(o: o/Lines/any(l: l/Qty gt 1))");
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().status, 400);
  EXPECT_EQ(nested.error().code, "QueryTooExpensive");
  EXPECT_EQ(nested.error().message, "$filter: `any` and `all` are nested more than 1 levels deep");
  EXPECT_TRUE(lower_target(engine, "/Customers?$filter=Orders/any(o: o/Total gt 1)").has_value());

  auto many = lower_target(engine, "/Orders?$orderby=Name,Total,ID");
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(many.error().code, "QueryTooExpensive");
  EXPECT_EQ(many.error().message, "$orderby has 3 items; the service allows 2");
  EXPECT_TRUE(lower_target(engine, "/Orders?$orderby=Name,Total").has_value());
}

Result<LoweredRead> lower_path(const ODataEngine& engine, const ResolvedPath& path, ReadRequest request = {}) {
  static const RequestOptions none;
  request.path = &path;
  if (request.options == nullptr) request.options = &none;
  return lower_request(engine, request);
}

ResolvedPath entity_of(std::string_view set, std::string_view key) {
  return ResolvedPath{EntityPath{std::string(set),
                                 KeyFilter{{KeyPair{ir::SharedText("ID"), std::string(key),
                                                    catalog::EdmType::of(catalog::EdmKind::int32)}}}}};
}

TEST(LowerShape, ExpansionsCountAsTheirOptionsAsk) {
  const auto engine = lower_engine();
  struct Case {
    std::string_view target;
    ExpandCount count;
    bool count_column;
  };
  const Case cases[] = {
      {"/Orders?$expand=Lines($count=true)", ExpandCount::from_rows, false},
      {"/Orders?$expand=Lines($count=true;$skip=1)", ExpandCount::column, true},
      {"/Orders?$expand=Lines($count=true;$top=1)", ExpandCount::column, true},
      {"/Orders?$expand=Lines($top=1)", ExpandCount::none, false},
      {"/Orders?$expand=Lines/$count", ExpandCount::column, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto read = lower_target(engine, c.target);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    ASSERT_EQ(read->shape.expansions.size(), 1u);
    EXPECT_EQ(read->shape.expansions[0].count, c.count);
    EXPECT_EQ(read->shape.expansions[0].count_column, c.count_column);
    EXPECT_TRUE(finish_read_plan(engine, *read).has_value());
  }
}

TEST(LowerShape, TagColumnsTravelHiddenWithASelection) {
  const auto engine = lower_engine();
  auto read = lower_target(engine, "/Notes?$select=ID");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_EQ(read->shape.columns.size(), 2u);
  EXPECT_EQ(read->shape.columns[1].property.name, "Text");
  EXPECT_FALSE(read->shape.columns[1].visible);
  ASSERT_TRUE(read->shape.token_columns.has_value());
  ASSERT_EQ(read->shape.token_columns->size(), 1u);
  EXPECT_EQ(read->shape.token_columns->front().second, 1u);
  EXPECT_TRUE(read->shape.projected);
  EXPECT_FALSE(read->shape.type_text.has_value());
  EngineSettings named;
  named.entity_type_names.emplace("Notes", "Demo.Note");
  auto typed = lower_target(lower_engine(named), "/Notes");
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(typed->shape.type_text, "Demo.Note");
  auto whole = lower_target(engine, "/Notes");
  ASSERT_TRUE(whole.has_value());
  EXPECT_FALSE(whole->shape.projected);
  EXPECT_EQ(whole->shape.columns.size(), 2u);
}

TEST(LowerPaths, WrappersSelectAMemberOfTheEntityRead) {
  const auto engine = lower_engine();
  ResolvedPath value{PropertyPath{std::make_unique<ResolvedPath>(entity_of("Orders", "7")), ir::SharedText("Name"), true}};
  auto property = lower_path(engine, value);
  ASSERT_TRUE(property.has_value()) << property.error().message;
  EXPECT_EQ(property->kind, ReadKind::single);
  EXPECT_EQ(property->shape.member.kind, MemberSelector::Kind::property);
  EXPECT_EQ(property->shape.member.property, "Name");
  EXPECT_TRUE(property->shape.member.raw_value);
  EXPECT_EQ(plan_text(*property), "Filter (eq $ID 7)\n  Scan Orders@main\n");

  ResolvedPath reference{RefPath{std::make_unique<ResolvedPath>(entity_of("Orders", "7"))}};
  auto ref = lower_path(engine, reference);
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(ref->shape.member.kind, MemberSelector::Kind::reference);
}

TEST(LowerPaths, RefusesPathsThatAreNoReads) {
  const auto engine = lower_engine();
  struct Case {
    std::string_view name;
    std::function<ResolvedPath()> path;
    std::uint16_t status;
    std::string_view message;
  };
  const Case cases[] = {
      {"unknown set", [] { return ResolvedPath{CollectionPath{"Nope"}}; }, 404, "the resource `Nope` does not exist"},
      {"count under a property",
       [] { return ResolvedPath{PropertyPath{std::make_unique<ResolvedPath>(ResolvedPath{CountPath{"Orders"}}),
                                             ir::SharedText("Name"), false}}; },
       400, "a count has no property or reference"},
      {"count under $ref",
       [] { return ResolvedPath{RefPath{std::make_unique<ResolvedPath>(ResolvedPath{CountPath{"Orders"}})}}; }, 400,
       "a count has no property or reference"},
      {"operation",
       [] { return ResolvedPath{OperationPath{"Orders", BoundOperation{.name = "Validate"}, std::nullopt}}; }, 500,
       internal_error_message},
      {"set-based write", [] { return ResolvedPath{FilteredEachPath{"Orders", "ID eq 1"}}; }, 500, internal_error_message},
      // A key value is one literal by construction; anything more is never read as a filter.
      {"key value that is no literal", [] { return entity_of("Orders", "1 or ID eq 2"); }, 500, internal_error_message},
      {"navigation from an unknown root",
       [] {
         return ResolvedPath{NavigationPath{.origin = std::vector<ir::Value>{ir::Value::int64(1)}, .root = "Gone",
                                            .target = "Orders"}};
       },
       404, "the resource `Gone` does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ResolvedPath path = c.path();
    auto read = lower_path(engine, path);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().status, c.status);
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(LowerPaths, KeyValuesAlreadyHeldAddressTheRootOfANavigation) {
  const auto engine = lower_engine();
  const ResolvedPath path{NavigationPath{.origin = std::vector<ir::Value>{ir::Value::int64(3), ir::Value::int64(1)},
                                         .root = "Lines",
                                         .steps = {NavStep{ir::SharedText("Order"), std::nullopt}},
                                         .target = "Orders",
                                         .single = true,
                                         .via_single_valued = true}};
  auto read = lower_path(engine, path);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(plan_text(*read),
            "Filter (exists plan#1 (on ID OrderId))\n"
            "  Scan Orders@main\n"
            "  plan#1: Filter (and (eq $OrderId 3) (eq $LineNo 1))\n"
            "    Scan Lines@main\n");
  EXPECT_TRUE(read->single_entity);
  EXPECT_TRUE(finish_read_plan(engine, *read).has_value());
}

TEST(LowerCollection, TheNewestRowOfEachPartitionKeepsTheSetsColumns) {
  const auto engine = lower_engine();
  const ResolvedPath path{CollectionPath{"Lines"}};
  ReadRequest request;
  request.newest_row = NewestRowRequest{{ir::SharedText("OrderId")}, ir::SharedText("LineNo")};
  auto read = lower_path(engine, path, request);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(plan_text(*read),
            "Page offset skip=0 take=1001\n"
            "  Sort $OrderId asc nulls-first, $LineNo asc nulls-first\n"
            "    Project OrderId=$OrderId, LineNo=$LineNo, Qty=$Qty\n"
            "      Filter (eq $\"$newest\" 1)\n"
            "        Window partition [$OrderId] order [$LineNo desc nulls-last] [$newest=row_number()]\n"
            "          Scan Lines@main\n");
  EXPECT_TRUE(finish_read_plan(engine, *read).has_value());
}

TEST(LowerFinish, ContextValuesBindAsARowCountCheck) {
  const auto engine = lower_engine();
  auto read = lower_target(engine, "/Customers?$filter=ID eq 7");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  auto checked = bind_context_values(read->plan, read->root, ir::CompareOp::gt, 0,
                                     CountCheckRule{.identifier = "authorise_tenant", .code = "Forbidden"});
  ASSERT_TRUE(checked.has_value()) << checked.error().message;
  read->root = *checked;
  EXPECT_EQ(plan_text(*read),
            "Check rules=1\n"
            "  rule authorise_tenant code=Forbidden forbidden when (gt $n 0)\n"
            "  Aggregate by [] measures [n=count()]\n"
            "    Page offset skip=0 take=1001\n"
            "      Sort $ID asc nulls-first\n"
            "        Filter (notdistinct $ID 7)\n"
            "          Scan Customers@main\n");
  EXPECT_TRUE(finish_read_plan(engine, *read).has_value());
}

TEST(LowerFinish, TheCatalogAnswersValidationBySetAndDatabase) {
  const auto engine = lower_engine();
  CatalogSchemaSource schema(engine.catalog());
  auto lines = schema.entity_set(ir::SourceRef{ir::SharedText("Lines"), ir::SharedText("main")});
  ASSERT_TRUE(lines.has_value());
  std::vector<std::string_view> names;
  for (const auto& column : lines->columns) names.push_back(column.name.view());
  EXPECT_EQ(names, (std::vector<std::string_view>{"OrderId", "LineNo", "Qty"}));
  EXPECT_EQ(lines->columns[0].flag, 0);  // keys admit no null
  EXPECT_EQ(lines->columns[2].flag, 1);
  ASSERT_EQ(lines->keys.size(), 2u);
  EXPECT_EQ(lines->keys[1], "LineNo");
  auto customers = schema.entity_set(ir::SourceRef{ir::SharedText("Customers"), ir::SharedText("main")});
  ASSERT_TRUE(customers.has_value());
  EXPECT_EQ(customers->columns[1].collation, (ir::Collation{.name = {ir::CollationName::Kind::named, ir::SharedText("de_DE")}}));
  EXPECT_FALSE(schema.entity_set(ir::SourceRef{ir::SharedText("Lines"), ir::SharedText("other")}).has_value());
}

// Describes every source as a backend that can only read its rows, and counts the questions.
class ScanOnlyResolver final : public planner::SourceResolver {
 public:
  planner::CapabilitiesRef resolve(const planner::SourceKey& /*source*/) override {
    ++asked;
    return std::make_shared<const planner::BackendCapabilities>();
  }
  int asked = 0;
};

TEST(LowerFinish, ReadsArePlannedOverTheDescribedSources) {
  const auto engine = lower_engine();
  auto read = lower_target(engine, "/Orders?$filter=Lines/any(l: l/Qty gt 1)");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ScanOnlyResolver resolver;
  auto planned = finish_read_plan(engine, *read, &resolver);
  ASSERT_TRUE(planned.has_value()) << planned.error().message;
  EXPECT_FALSE(planned->fragments.empty());
  EXPECT_GT(resolver.asked, 0);

  // Counting every row of a backend in the server is refused by default.
  auto counted = lower_target(engine, "/Orders?$count=true");
  ASSERT_TRUE(counted.has_value());
  auto refused = finish_read_plan(engine, *counted, &resolver);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().status, 501);
  EXPECT_EQ(refused.error().message,
            "the backend cannot run this read: plan#1: $count over Orders would run in the residual executor over every "
            "row the backend returns");
}

TEST(LowerFinish, APlanThatDoesNotValidateIsTheEnginesFault) {
  const auto engine = lower_engine();
  LoweredRead read;
  auto scan = read.plan.add(ir::ScanNode{ir::SourceRef{ir::SharedText("Missing"), ir::SharedText("main")}});
  ASSERT_TRUE(scan.has_value());
  read.root = *scan;
  auto finished = finish_read_plan(engine, read);
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error().status, 500);
  EXPECT_EQ(finished.error().message, internal_error_message);
}

TEST(LowerErrors, BuilderFailuresAreTheClientsOnlyAtTheDepthLimits) {
  auto expression = lower::ir_error_to_odata(ir::ExprError::depth_exceeded(64));
  EXPECT_EQ(expression.status, 400);
  EXPECT_EQ(expression.code, "QueryTooExpensive");
  EXPECT_EQ(expression.message, "expression nesting depth exceeds the limit of 64");
  auto plan = lower::ir_build_error_to_odata(ir::PlanError::depth_exceeded(256));
  EXPECT_EQ(plan.code, "QueryTooExpensive");
  EXPECT_EQ(plan.message, "plan nesting depth exceeds the limit of 256");
  auto wrapped = lower::ir_build_error_to_odata(ir::PlanError::from(ir::ExprError::depth_exceeded(64)));
  EXPECT_EQ(wrapped.code, "QueryTooExpensive");
  EXPECT_EQ(lower::ir_error_to_odata(ir::ExprError::full()).status, 500);
  EXPECT_EQ(lower::ir_build_error_to_odata(ir::PlanError::unknown_plan(ir::PlanId(3))).status, 500);
}

TEST(LowerErrors, ParseFailuresMapByTheirClass) {
  using Kind = odata_query::QueryParseErrorKind;
  struct Case {
    Kind kind;
    std::uint16_t status;
    std::string_view code;
  };
  const Case cases[] = {
      {Kind::nesting, 400, "QueryTooExpensive"}, {Kind::limit, 400, "QueryTooExpensive"},
      {Kind::not_supported, 501, "NotImplemented"}, {Kind::syntax, 400, "InvalidQuery"},
      {Kind::unbound_alias, 400, "InvalidQuery"},
  };
  for (const auto& c : cases) {
    auto error = lower::map_parse_error("$filter", {.message = "oops", .kind = c.kind, .start = 3, .end = 5});
    EXPECT_EQ(error.status, c.status);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, "$filter: oops (at position 3)");
    EXPECT_EQ(error.target(), "$filter");
    ASSERT_TRUE(error.extra && error.extra->location);
    EXPECT_EQ(error.extra->location->start, 3u);
    EXPECT_EQ(error.extra->location->end, 5u);
  }
}

TEST(LowerParseContext, AliasesOutsideQuotesReadAsNullWhenNotGiven) {
  EXPECT_EQ(lower::find_parameter_aliases("A eq @a and B eq '@b' and C eq %27@c%27 and D eq @d_1 and @"),
            (std::vector<std::string>{"a", "d_1"}));
  const auto engine = lower_engine();
  auto read = lower_target(engine, "/Orders?$filter=Total eq @p");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_NE(plan_text(*read).find("Filter (isnull $Total)"), std::string::npos) << plan_text(*read);
}

TEST(LowerTypeErrors, PercentDecodingKeepsOnlyUtf8) {
  struct Case {
    std::string_view bytes;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {{"%41b", "Ab"}, {"a+b", "a+b"}, {"%4", std::nullopt}, {"%G1", std::nullopt},
                        {"%C3%A9", "\xc3\xa9"}, {"%FF", std::nullopt}};
  for (const auto& [bytes, decoded] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(lower::percent_decode_utf8(bytes), decoded);
  }
}

TEST(LowerRoad, AReadRoadWithoutExecutionAnswersTheLoweringsRefusalFirst) {
  const auto engine = lower_engine();
  struct Case {
    std::string_view target;
    std::uint16_t status;
  };
  const Case cases[] = {{"/Orders?$filter=Total%20gt", 400}, {"/Secrets", 403}, {"/Orders?$filter=Total%20gt%201", 501}};
  for (const auto& [target, status] : cases) {
    SCOPED_TRACE(target);
    auto response = handle(engine, EngineRequest{.target = std::string(target)});
    EXPECT_EQ(response.status, status) << response.body;
  }
}

TEST(ExecContext, TheStatementLimitIsCutToWhatIsLeftOfTheDeadline) {
  EngineSettings settings;
  settings.limits.statement_timeout = {60, 0};
  const auto engine = lower_engine(settings);
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(new_unit_settings(engine, std::nullopt, now).limits.statement_timeout, (LimitDuration{60, 0}));
  EXPECT_EQ(new_unit_settings(engine, now + std::chrono::seconds(2), now).limits.statement_timeout, (LimitDuration{2, 0}));
  EXPECT_EQ(new_unit_settings(engine, now - std::chrono::seconds(1), now).limits.statement_timeout, (LimitDuration{0, 0}));
  EXPECT_EQ(new_unit_settings(engine, now + std::chrono::seconds(90), now).limits.statement_timeout, (LimitDuration{60, 0}));
  auto context = new_exec_context(engine, std::nullopt, nullptr, std::nullopt);
  EXPECT_FALSE(context.caller.has_value());
  EXPECT_TRUE(context.facts.context_values.empty());
  EXPECT_TRUE(context.bound.empty());
}

TEST(ExecContext, AGroupOfWritesToADatabaseWithoutTransactionsIsRefused) {
  auto target = [](std::optional<std::string_view> set, std::string_view database) {
    return GroupWriteTarget{set ? std::optional(ir::SharedText(*set)) : std::nullopt, ir::SharedText(database)};
  };
  const TransactionProbe probe = [](const GroupWriteTarget& written) -> std::optional<bool> {
    if (written.database == "flat") return false;
    if (written.database == "pg") return true;
    return std::nullopt;
  };
  auto refused = check_group_transactions({target("Notes", "flat"), target(std::nullopt, "flat"), target("Tags", "flat")}, probe);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 501);
  EXPECT_EQ(refused->message,
            "`Notes` has no transactions, so a group of 2 writes to it cannot be atomic; send the writes outside the group");
  EXPECT_EQ(refused->target(), "Notes");
  EXPECT_FALSE(check_group_transactions({target("Notes", "flat")}, probe).has_value());
  EXPECT_FALSE(check_group_transactions({target("Notes", "pg"), target("Tags", "flat")}, probe).has_value());
  EXPECT_FALSE(check_group_transactions({target("Notes", "gone"), target("Tags", "flat")}, probe).has_value());
}

TEST(WritePlans, SetsWithRowConditionsAreNeverWrittenOrReadUnfiltered) {
  const auto engine = lower_engine();
  auto plan_over = [](std::string_view set, std::string_view database) {
    ir::Plan plan;
    auto scan = plan.add(ir::ScanNode{ir::SourceRef{ir::SharedText(set), ir::SharedText(database)}});
    return std::pair{std::move(plan), *scan};
  };
  {
    auto [plan, root] = plan_over("Secrets", "main");
    auto secured = secure_write_reads(engine, plan, root, "Secrets", 1, std::nullopt);
    ASSERT_FALSE(secured.has_value());
    EXPECT_EQ(secured.error().status, 403);
    EXPECT_EQ(secured.error().message,
              "the rows of `Secrets` are governed by row-level access conditions, which are not enforced by this server "
              "yet, so they cannot be written");
  }
  {
    // The same name in another database is another set.
    auto [plan, root] = plan_over("Secrets", "elsewhere");
    EXPECT_TRUE(secure_write_reads(engine, plan, root, "Secrets", 1, std::nullopt).has_value());
  }
  {
    auto [plan, root] = plan_over("Orders", "main");
    EXPECT_TRUE(secure_write_reads(engine, plan, root, "Orders", 1, std::nullopt).has_value());
    auto finished = finish_write_plan(engine, std::move(plan), root, std::nullopt, false);
    ASSERT_TRUE(finished.has_value()) << finished.error().message;
    std::vector<std::string_view> names;
    for (const auto& name : finished->columns) names.push_back(name.view());
    EXPECT_EQ(names, (std::vector<std::string_view>{"ID", "Total", "Name", "CustomerId", "Ref", "Alt"}));
  }
  {
    auto [plan, root] = plan_over("Missing", "main");
    auto finished = finish_write_plan(engine, std::move(plan), root, std::nullopt, false);
    ASSERT_FALSE(finished.has_value());
    EXPECT_EQ(finished.error().status, 500);
  }
}

}  // namespace
}  // namespace vorel::odata
