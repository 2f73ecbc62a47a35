#include <vorel/odata/engine_entry.hpp>

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/odata/declined_tracking.hpp>
#include <vorel/odata/error_reply.hpp>
#include <vorel/platform/json.hpp>

#include "test_engine.hpp"

namespace vorel::odata {
namespace {

using ir::ScalarKind;
using ir::ScalarType;
using testing::FakeReadExecution;
using testing::make_engine;

ReadOutcome json_answer(std::string body, std::uint16_t status = 200) {
  std::vector<std::string> chunks;
  chunks.push_back(std::move(body));
  return StreamedResponse{.body = chunks_body(std::move(chunks)), .status = status};
}

TEST(ReadRequest, ADeclinedTrackingReadGetsTheRefusalAnnotations) {
  auto execution = std::make_shared<FakeReadExecution>();
  const auto engine = make_engine({}, execution);
  EngineRequest request{.target = "/Orders", .prefer = "odata.track-changes"};
  auto response = handle(engine, request);
  EXPECT_EQ(response.body,
            R"({"@odata.context":"x","@VorelData.ChangeTrackingRefused":"Change tracking is unavailable for this query",)"
            R"("@VorelData.ChangeTrackingRefusedCode":"setNotTracked","value":[]})");

  EngineRequest single{.target = "/Orders(1)", .prefer = "odata.track-changes"};
  EXPECT_EQ(handle(engine, single).body, R"({"@odata.context":"x","value":[]})");
}

TEST(DeclinedTrackingBody, PlacesTheAnnotationsAfterTheContextOrFirst) {
  const std::string annotations = declined_tracking_annotations(DeclineCode::set_not_tracked);
  const std::pair<std::string, std::string> cases[] = {
      {R"({"@odata.context":"a,b","value":[]})", R"({"@odata.context":"a,b",)" + annotations + R"(,"value":[]})"},
      {R"({"@context":"c","value":[]})", R"({"@context":"c",)" + annotations + R"(,"value":[]})"},
      {R"({"value":[]})", "{" + annotations + R"(,"value":[]})"},
      {R"({"@odata.context":"unterminated)", R"({"@odata.context":"unterminated)"},
      {"[]", "[]"},
  };
  for (const auto& [body, expected] : cases) {
    SCOPED_TRACE(body);
    auto outcome = declined_tracking_body(std::move(*json_answer(body)), DeclineCode::set_not_tracked);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(collect_response_body(std::move(*outcome), EngineRequest{}).body, expected);
  }
  auto not_modified = declined_tracking_body(std::move(*json_answer("", 304)), DeclineCode::set_not_tracked);
  EXPECT_EQ(not_modified->status, 304);
}

TEST(TrackingDeclineCode, DeclinesOnlyTheStatusesThatAllowIt) {
  ODataError expired(410, "DeltaTokenInvalidated", "x");
  expired.ensure_extra().reason = 0;
  EXPECT_EQ(tracking_decline_code(ODataError(406, "NotAcceptable", "x")), DeclineCode::format_not_supported);
  EXPECT_EQ(tracking_decline_code(expired), DeclineCode::unavailable);
  EXPECT_EQ(tracking_decline_code(ODataError(410, "DeltaTokenInvalidated", "x")), DeclineCode::query_not_trackable);
  EXPECT_EQ(tracking_decline_code(invalid_query("x")), DeclineCode::query_not_trackable);
  EXPECT_EQ(tracking_decline_code(ODataError(409, "Conflict", "x")), std::nullopt);
}

EngineSettings context_settings() {
  EngineSettings settings;
  settings.context.values = {
      {"tenant", ScalarType::of(ScalarKind::int64), false, std::nullopt},
      {"region", ScalarType::of(ScalarKind::string), false, AuthoriseRule{"Customers", "Name eq context.region"}},
  };
  return settings;
}

TEST(ReadRequest, ResolvesTheContextBeforeRouting) {
  auto execution = std::make_shared<FakeReadExecution>();
  const auto engine = make_engine(context_settings(), execution);
  EngineRequest request{.target = "/Orders?vorel-context=tenant%3D7"};
  EXPECT_EQ(handle(engine, request).status, 200);
  ASSERT_EQ(execution->facts.size(), 1u);
  EXPECT_EQ(execution->facts[0].context_values.at("tenant"), ir::Value::int64(7));
  EXPECT_EQ(execution->facts[0].context_types.size(), 2u);

  EngineRequest bad{.target = "/Orders", .context_header = "tenant=\"x\""};
  auto refused = handle(engine, bad);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(parse_error_body(refused).message, "context value `tenant`: Edm.Int64 expected");
}

TEST(ReadRequest, AnAuthorisedContextValueIsNeverLetThroughUnchecked) {
  auto execution = std::make_shared<FakeReadExecution>();
  const auto engine = make_engine(context_settings(), execution);
  EngineRequest request{.target = "/Orders", .context_header = "region=north"};
  auto response = handle(engine, request);
  EXPECT_EQ(response.status, 501);
  EXPECT_TRUE(execution->reads.empty());
}

TEST(ReadRequest, AMentionOfTheContextInsideAValueIsNoContext) {
  auto execution = std::make_shared<FakeReadExecution>();
  const auto engine = make_engine({}, execution);
  // The context road runs (the target mentions vorel-context) and finds no parameter.
  EngineRequest request{.target = "/Orders?$filter=Name%20eq%20'vorel-context'"};
  EXPECT_EQ(handle(engine, request).status, 200);
  ASSERT_EQ(execution->facts.size(), 1u);
  EXPECT_TRUE(execution->facts[0].context_values.empty());
  // A context sent to a service that declares none is refused.
  EngineRequest sent{.target = "/Orders?vorel-context=a%3D1"};
  EXPECT_EQ(parse_error_body(handle(engine, sent)).message, "`a` is not a context value this service declares");
}

// A read execution that serves each set's rows from a table, paged by the service's page size.
class PagedSets {
 public:
  explicit PagedSets(std::map<std::string, int> counts) : counts_(std::move(counts)) {}

  ReadOutcome operator()(const EngineRequest& request) const {
    const std::string& target = request.target;
    const auto slash = target.find('/', 1);
    const auto question = target.find('?');
    const std::string set = target.substr(1, std::min(slash, question) - 1);
    const auto found = counts_.find(set);
    if (found == counts_.end()) return std::unexpected(ODataError(403, "Forbidden", "no"));
    if (slash != std::string::npos) return json_answer(fmt::format("{}", found->second));
    std::uint64_t top = 0;
    std::uint64_t skip = 0;
    std::sscanf(target.c_str() + question, "?$top=%lu&$skip=%lu", &top, &skip);
    const std::uint64_t page = std::min<std::uint64_t>(top, 3);  // the service pages by 3
    std::string rows;
    std::uint64_t i = skip;
    for (; i < std::min<std::uint64_t>(skip + page, std::uint64_t(found->second)); ++i) {
      rows += fmt::format("{}{{\"ID\":\"{}{}\"}}", rows.empty() ? "" : ",", set, i);
    }
    std::string next;
    if (i < std::uint64_t(found->second) && top > page) {
      next = fmt::format(R"(,"@odata.nextLink":"http://h/svc/{}?$top={}&$skip={}")", set, top - page, i);
    }
    return json_answer(fmt::format(R"({{"value":[{}]{}}})", rows, next));
  }

 private:
  std::map<std::string, int> counts_;
};

std::string all_body(const ODataEngine& engine, std::string target) {
  auto response = handle(engine, EngineRequest{.target = std::move(target)});
  EXPECT_EQ(response.status, 200) << response.body;
  return response.body;
}

TEST(ServeAll, ConcatenatesTheSetsAndPagesByTheServicePageSize) {
  EngineSettings settings{.service_root = "http://h/svc", .max_page_size = 4};
  settings.entity_type_names = {{"Orders", "NS.Order"}};
  auto execution = std::make_shared<FakeReadExecution>(PagedSets({{"Orders", 5}, {"Codes", 2}}));
  const auto engine = make_engine(settings, execution);

  EXPECT_EQ(all_body(engine, "/$all"),
            R"j({"@odata.context":"http://h/svc/$metadata#Collection(Edm.EntityType)",)j"
            R"("@odata.nextLink":"http://h/svc/$all?$skip=4","value":[)"
            R"({"ID":"Orders0","@odata.type":"#NS.Order"},{"ID":"Orders1","@odata.type":"#NS.Order"},)"
            R"({"ID":"Orders2","@odata.type":"#NS.Order"},{"ID":"Orders3","@odata.type":"#NS.Order"}]})");
  EXPECT_EQ(all_body(engine, "/$all?$skip=4&$count=true"),
            R"j({"@odata.context":"http://h/svc/$metadata#Collection(Edm.EntityType)","@odata.count":7,)j"
            R"("value":[{"ID":"Orders4","@odata.type":"#NS.Order"},{"ID":"Codes0"},{"ID":"Codes1"}]})");
  // Each set is asked only for the rows still missing; every set is counted.
  const std::vector<std::string> second_page(execution->reads.begin() + 2, execution->reads.end());
  const std::vector<std::string> expected_reads{"/Orders?$top=9", "/Orders?$top=6&$skip=3", "/Orders/$count",
                                                "/Lines?$top=4", "/Lines/$count", "/Customers?$top=4",
                                                "/Customers/$count", "/Products?$top=4", "/Products/$count",
                                                "/Codes?$top=4", "/Codes/$count", "/Days?$top=2", "/Days/$count"};
  EXPECT_EQ(second_page, expected_reads);
  // $top gives no next link; the sets the caller may not read are left out.
  EXPECT_EQ(all_body(engine, "/%24all/?$top=2"),
            R"j({"@odata.context":"http://h/svc/$metadata#Collection(Edm.EntityType)","value":[)j"
            R"({"ID":"Orders0","@odata.type":"#NS.Order"},{"ID":"Orders1","@odata.type":"#NS.Order"}]})");
}

TEST(ServeAll, RefusesOptionsOtherThanTopSkipAndCount) {
  const auto engine = make_engine();
  auto response = handle(engine, EngineRequest{.target = "/$all?$select=a&$orderby=b"});
  EXPECT_EQ(response.status, 501);
  EXPECT_EQ(parse_error_body(response).target(), "$orderby");
  // Upper case is not $all: it is an unknown set.
  EXPECT_EQ(handle(engine, EngineRequest{.target = "/$ALL"}).status, 404);
}

}  // namespace
}  // namespace vorel::odata
