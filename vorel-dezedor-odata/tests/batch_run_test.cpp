#include <vorel/odata/batch.hpp>

#include <chrono>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/odata/engine.hpp>
#include <vorel/odata/engine_entry.hpp>
#include <vorel/odata/read_executor.hpp>
#include <vorel/platform/cancel_scope.hpp>
#include <vorel/platform/json.hpp>
#include <vorel/residual/mem_store.hpp>
#include <vorel/residual/request.hpp>
#include <vorel/residual/run.hpp>

#include "batch/batch_units.hpp"
#include "memory_engine.hpp"

namespace vorel::odata {
namespace {

using platform::Json;

EngineResponse run(const ODataEngine& engine, std::string_view body, std::optional<std::string> prefer = std::nullopt,
                   std::optional<std::string> max_version = std::nullopt) {
  EngineRequest request{.target = "/$batch"};
  request.method = EngineMethod::post;
  request.prefer = std::move(prefer);
  request.odata_max_version = std::move(max_version);
  return handle_batch(engine, request, body);
}

// The parsed `responses` array of a batch answer.
std::vector<Json> responses(const EngineResponse& response) {
  auto parsed = platform::parse_json(response.body);
  EXPECT_TRUE(parsed) << response.body;
  if (!parsed) return {};
  const Json* list = parsed->find("responses");
  EXPECT_TRUE(list != nullptr && list->is_array()) << response.body;
  return list != nullptr && list->is_array() ? *list->if_array() : std::vector<Json>{};
}

std::uint64_t status_of(const Json& entry) { return *entry.find("status")->as_uint64(); }

std::string error_message(const Json& entry) {
  const Json* body = entry.find("body");
  if (body == nullptr) return {};
  return *body->find("error")->find("message")->if_string();
}

std::string header(const EngineResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

std::string get_member(std::string_view id, std::string_view url, std::string_view extra = "") {
  return fmt::format(R"({{"id":"{}","method":"GET","url":"{}"{}}})", id, url, extra);
}

TEST(BatchRun, AnswersEachReadAsTheSingleRequestDoes) {
  const auto engine = testing::memory_engine();
  const std::vector<std::string> urls = {"Orders",          "Orders(2)",     "Orders?$filter=Name%20eq%20'Cy'",
                                         "Orders(1)/Lines", "Orders(9)",     "Orders/$count",
                                         "Nowhere",         "Orders(2)/Name"};
  std::string body = R"({"requests":[)";
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (i > 0) body += ',';
    body += get_member(std::to_string(i), urls[i]);
  }
  body += "]}";
  const EngineResponse answer = run(*engine, body, "odata.continue-on-error");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(header(answer, "Content-Type"), "application/json");
  EXPECT_EQ(header(answer, "OData-Version"), "4.01");
  EXPECT_EQ(header(answer, "Preference-Applied"), "odata.continue-on-error");
  const auto entries = responses(answer);
  ASSERT_EQ(entries.size(), urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const EngineResponse single = handle(*engine, EngineRequest{.target = "/" + urls[i]});
    const Json& entry = entries[i];
    EXPECT_EQ(*entry.find("id")->if_string(), std::to_string(i));
    EXPECT_EQ(status_of(entry), single.status) << urls[i];
    // Each answer carries the single answer's headers (names in lower case) and its body.
    const Json* headers = entry.find("headers");
    ASSERT_NE(headers, nullptr) << urls[i];
    ASSERT_EQ(headers->if_object()->size(), single.headers.size()) << urls[i];
    for (const auto& [name, value] : single.headers) {
      std::string lower(name);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const Json* written = headers->find(lower);
      ASSERT_NE(written, nullptr) << urls[i] << " " << name;
      EXPECT_EQ(*written->if_string(), value) << urls[i] << " " << name;
    }
    const Json* entry_body = entry.find("body");
    ASSERT_NE(entry_body, nullptr) << urls[i];
    if (entry_body->is_string()) {
      EXPECT_EQ(*entry_body->if_string(), single.body) << urls[i];
    } else {
      EXPECT_EQ(platform::to_json_text(*entry_body), platform::to_json_text(*platform::parse_json(single.body))) << urls[i];
    }
  }
  // The plain-text answers of $count and a property's raw form travel as JSON strings.
  EXPECT_TRUE(entries[5].find("body")->is_string());
}

TEST(BatchRun, StopsAfterAFailedUnitUnlessTheClientPrefersToContinue) {
  const auto engine = testing::memory_engine();
  const std::string body = fmt::format(R"({{"requests":[{},{},{}]}})", get_member("a", "Orders(1)"),
                                       get_member("b", "Orders(7)"), get_member("c", "Orders(2)"));
  struct Case {
    std::optional<std::string> prefer;
    std::vector<std::uint64_t> statuses;
    bool applied;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {200, 404, 424}, false},
      {"odata.continue-on-error", {200, 404, 200}, true},
      {"return=minimal, Continue-On-Error=TRUE", {200, 404, 200}, true},
      {"odata.continue-on-error=\"true\"", {200, 404, 200}, true},
      {"odata.continue-on-error=false", {200, 404, 424}, false},
  };
  for (const Case& c : cases) {
    const EngineResponse answer = run(*engine, body, c.prefer);
    const auto entries = responses(answer);
    ASSERT_EQ(entries.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(status_of(entries[i]), c.statuses[i]) << c.prefer.value_or("-") << i;
    EXPECT_EQ(header(answer, "Preference-Applied"), c.applied ? "odata.continue-on-error" : "");
    if (!c.applied) {
      EXPECT_EQ(error_message(entries[2]),
                "not run: an earlier request of the batch failed and odata.continue-on-error was not preferred");
    }
  }
}

TEST(BatchRun, AnAtomicityGroupSucceedsOrFailsAsAWhole) {
  const auto engine = testing::memory_engine();
  // A group of reads that all succeed.
  auto entries = responses(run(*engine, fmt::format(R"({{"requests":[{},{}]}})",
                                                    get_member("a", "Orders(1)", R"(,"atomicityGroup":"g")"),
                                                    get_member("b", "Orders(2)", R"(,"atomicityGroup":"g")"))));
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(status_of(entries[0]), 200);
  EXPECT_EQ(status_of(entries[1]), 200);
  EXPECT_EQ(*entries[0].find("atomicityGroup")->if_string(), "g");

  // One failing member: it keeps its answer, the others of the group answer 424, and the stop
  // comes after the whole group.
  entries = responses(run(*engine, fmt::format(R"({{"requests":[{},{},{},{}]}})",
                                               get_member("a", "Orders(1)", R"(,"atomicityGroup":"g")"),
                                               get_member("b", "Orders(8)", R"(,"atomicityGroup":"g")"),
                                               get_member("c", "Orders(2)", R"(,"atomicityGroup":"g")"),
                                               get_member("d", "Orders(3)"))));
  ASSERT_EQ(entries.size(), 4U);
  EXPECT_EQ(status_of(entries[0]), 424);
  EXPECT_EQ(error_message(entries[0]), "a request this one depends on, or another request of its atomicity group, failed");
  EXPECT_EQ(status_of(entries[1]), 404);
  EXPECT_EQ(status_of(entries[2]), 424);
  EXPECT_EQ(status_of(entries[3]), 424);
  EXPECT_EQ(error_message(entries[3]),
            "not run: an earlier request of the batch failed and odata.continue-on-error was not preferred");

  // A write in a group is not run (its effect could not be undone), so the group fails with it.
  entries = responses(run(*engine, R"({"requests":[)" + get_member("a", "Orders(1)", R"(,"atomicityGroup":"g")") +
                                       R"~(,{"id":"w","method":"PATCH","url":"Orders(1)","body":{"Name":"X"},"atomicityGroup":"g"}]})~"));
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(status_of(entries[0]), 424);
  EXPECT_EQ(status_of(entries[1]), 501);
  EXPECT_EQ(error_message(entries[1]), "a write inside an atomicity group is not served yet");
  // Outside a group a write answers what the single write answers.
  entries = responses(run(*engine, R"~({"requests":[{"id":"w","method":"PATCH","url":"Orders(1)","body":{"Name":"X"}}]})~"));
  ASSERT_EQ(entries.size(), 1U);
  const EngineResponse single_write =
      handle(*engine, EngineRequest{.target = "/Orders(1)", .body = R"({"Name":"X"})", .method = EngineMethod::patch});
  EXPECT_EQ(status_of(entries[0]), single_write.status);
  EXPECT_EQ(platform::to_json_text(*entries[0].find("body")), platform::to_json_text(*platform::parse_json(single_write.body)));
}

TEST(BatchRun, ResolvesReferencesToEarlierMembers) {
  const auto engine = testing::memory_engine();
  // A url reference continues at the entity an earlier member read; If-Match takes its ETag.
  const std::string body = R"({"requests":[)" + get_member("o", "Orders(ID=1)") + "," +
                           get_member("l", "$o/Lines", R"(,"dependsOn":["o"])") + "," +
                           get_member("m", "$o", R"(,"dependsOn":["o"],"headers":{"If-None-Match":"*"})") + "," +
                           get_member("c", "Orders", R"(,"headers":{"If-Match":"$o"})") + "]}";
  const EngineResponse answer = run(*engine, body, "odata.continue-on-error");
  const auto entries = responses(answer);
  ASSERT_EQ(entries.size(), 4U);
  EXPECT_EQ(status_of(entries[0]), 200);
  EXPECT_EQ(status_of(entries[1]), 200);
  const EngineResponse lines = handle(*engine, EngineRequest{.target = "/Orders(1)/Lines"});
  EXPECT_EQ(platform::to_json_text(*entries[1].find("body")), platform::to_json_text(*platform::parse_json(lines.body)));
  EXPECT_EQ(status_of(entries[2]), 304);
  EXPECT_EQ(status_of(entries[3]), 200);

  // References that cannot be followed.
  struct Case {
    std::string body;
    std::uint64_t status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"requests":[)" + get_member("o", "Orders") + "," + get_member("l", "$o/Lines", R"(,"dependsOn":["o"])") + "]}",
       400, "`$o` does not address one entity, so it cannot be referred to"},
      {R"({"requests":[)" + get_member("o", "Orders(1)") + "," + get_member("l", "Orders", R"(,"headers":{"If-Match":"$x"})") + "]}",
       400, "If-Match: `$x` names no preceding request"},
      {R"({"requests":[)" + get_member("o", "Orders(1)/Lines") + "," + get_member("l", "Orders", R"(,"headers":{"If-Match":"$o"})") +
           "]}",
       400, "request `o` returned no ETag"},
      {R"({"requests":[)" + get_member("o", "Orders(1)", R"(,"atomicityGroup":"g")") + "," +
           get_member("l", "Orders", R"(,"atomicityGroup":"g","headers":{"If-Match":"$o"})") + "]}",
       501, "If-Match: $<id> of a request in the same atomicity group"},
      {R"({"requests":[)" + get_member("o", "Orders(1)", R"(,"atomicityGroup":"g")") +
           R"(,{"id":"w","method":"PATCH","url":"$o","atomicityGroup":"g","dependsOn":["o"],"body":{}}]})",
       501, "a write cannot refer to a read of the same atomicity group, or to an entity no request of the group created"},
      {R"({"requests":[)" + get_member("o", "Orders(1)") +
           R"(,{"id":"w","method":"POST","url":"Lines","body":{"Order@odata.bind":"$o"}}]})",
       400, "`$o` is referred to but not listed in dependsOn"},
  };
  for (const Case& c : cases) {
    const auto refused = responses(run(*engine, c.body, "odata.continue-on-error"));
    ASSERT_EQ(refused.size(), 2U) << c.body;
    EXPECT_EQ(status_of(refused[1]), c.status) << c.body;
    EXPECT_EQ(error_message(refused[1]), c.message) << c.body;
    const Json* target = refused[1].find("body")->find("error")->find("target");
    ASSERT_NE(target, nullptr) << c.body;
    EXPECT_EQ(*target->if_string(), c.body.find(R"("id":"w")") != std::string::npos ? "w" : "l");
  }
}

TEST(BatchRun, FollowsReferencesToEntitiesWithAwkwardStringKeys) {
  const auto engine = testing::memory_engine();
  // Each key is read by its encoded url, then the reference continues at the entity it read.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"a%20b", "Al"}, {"x%3Fy", "Bo"}, {"p%25q%2Fr", "Cy"}, {"it''s", "Al"}};
  for (const auto& [encoded, name] : keys) {
    const std::string body = R"({"requests":[)" + get_member("c", "Codes('" + encoded + "')") + "," +
                             get_member("o", "$c/Orders", R"(,"dependsOn":["c"])") + "]}";
    const auto entries = responses(run(*engine, body));
    ASSERT_EQ(entries.size(), 2U) << encoded;
    EXPECT_EQ(status_of(entries[0]), 200) << encoded;
    ASSERT_EQ(status_of(entries[1]), 200) << encoded << " " << error_message(entries[1]);
    const EngineResponse single = handle(*engine, EngineRequest{.target = "/Codes('" + encoded + "')/Orders"});
    EXPECT_EQ(platform::to_json_text(*entries[1].find("body")), platform::to_json_text(*platform::parse_json(single.body)))
        << encoded;
    EXPECT_NE(single.body.find(name), std::string::npos) << single.body;
  }
}

TEST(BatchRun, RewritesBindValuesThatNameEarlierMembers) {
  std::vector<std::string> asked;
  const auto resolve = [&](std::string_view id) -> std::optional<std::string> {
    asked.emplace_back(id);
    if (id == "1") return "https://h/s/Orders(1)";
    return std::nullopt;
  };
  struct Case {
    std::string body;
    std::string rewritten;
  };
  const std::vector<Case> cases = {
      {R"~({"Order@odata.bind":"$1","Name":"$1"})~", R"~({"Order@odata.bind":"https://h/s/Orders(1)","Name":"$1"})~"},
      {R"~({"Order@odata.bind" : "$1"})~", R"~({"Order@odata.bind" : "https://h/s/Orders(1)"})~"},
      {R"~({"Order@odata.bind":"$2"})~", R"~({"Order@odata.bind":"$2"})~"},
      {R"~({"Order@odata.bind":"$1/x","B@odata.bind":"$1(2)","C@odata.bind":"$"})~",
       R"~({"Order@odata.bind":"$1/x","B@odata.bind":"$1(2)","C@odata.bind":"$"})~"},
      {R"~({"Lines@odata.bind":["$1"]})~", R"~({"Lines@odata.bind":["$1"]})~"},
      {R"~({"a\"b@odata.bind":"$1"})~", R"~({"a\"b@odata.bind":"https://h/s/Orders(1)"})~"},
      {R"({"@odata.bind":"$1"})", R"~({"@odata.bind":"https://h/s/Orders(1)"})~"},
      {R"({"odata.bind":"$1"})", R"({"odata.bind":"$1"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_bind_values(c.body, resolve), c.rewritten) << c.body;
  EXPECT_EQ(asked, (std::vector<std::string>{"1", "1", "2", "1", "1"}));
}

TEST(BatchRun, RefusesWholeBatchesAndMembersByVersion) {
  const auto engine = testing::memory_engine();
  const std::string body = R"({"requests":[)" + get_member("a", "Orders(1)") + "]}";
  struct Case {
    std::optional<std::string> max_version;
    std::uint16_t status;
  };
  const std::vector<Case> cases = {{"4.0", 400}, {" 4.0 ", 400}, {"4.00", 400}, {"4.01", 200},
                                   {"4.01;x", 200}, {"5.0", 200},  {"4", 200},    {std::nullopt, 200}};
  for (const Case& c : cases) {
    const EngineResponse answer = run(*engine, body, std::nullopt, c.max_version);
    EXPECT_EQ(answer.status, c.status) << c.max_version.value_or("-");
    if (c.status == 400) {
      EXPECT_NE(answer.body.find("JSON batch needs OData 4.01; the request's OData-MaxVersion is 4.0"), std::string::npos);
    }
  }
  // Malformed bodies answer the whole batch with one error.
  const EngineResponse malformed = run(*engine, R"({"requests":[{"id":"a"}]})");
  EXPECT_EQ(malformed.status, 400);
  EXPECT_NE(malformed.body.find("request `a`: no `method`"), std::string::npos);

  struct MemberCase {
    std::string member;
    std::uint64_t status;
    std::string message;
  };
  const std::vector<MemberCase> members = {
      {get_member("a", "Orders(1)", R"(,"if":true,"headers":{"OData-Version":"9"})"), 424,
       "the `if` member of a batch request is not supported"},
      {get_member("a", "Orders(1)", R"(,"headers":{"OData-Version":"5.0"})"), 400,
       "OData-Version 5.0 is not supported; this service speaks 4.0 and 4.01"},
      {get_member("a", "Orders(1)", R"(,"headers":{"OData-Version":"4."})"), 400,
       "OData-Version 4. is not supported; this service speaks 4.0 and 4.01"},
      {get_member("a", "Orders(1)", R"(,"headers":{"OData-Version":"4.1"})"), 200, ""},
      {R"({"id":"a","method":"POST","url":"Orders","headers":{"OData-Version":"4.1"},"body":{}})", 400,
       "OData-Version 4.1 is not supported; this service speaks 4.0 and 4.01"},
      {R"({"id":"a","method":"POST","url":"Orders","headers":{"OData-Version":"\u00a04.0 "},"body":{"@id":"x","Lines@count":1}})",
       400, "`@id` is OData 4.01 control information; the request's OData-Version is 4.0"},
  };
  for (const MemberCase& c : members) {
    const auto entries = responses(run(*engine, R"({"requests":[)" + c.member + "]}"));
    ASSERT_EQ(entries.size(), 1U) << c.member;
    EXPECT_EQ(status_of(entries[0]), c.status) << c.member;
    if (!c.message.empty()) {
      EXPECT_EQ(error_message(entries[0]), c.message) << c.member;
    }
  }
}

TEST(BatchRun, DropsBodiesPastTheResponseLimitAndStopsAtTheDeadline) {
  const auto limited = testing::memory_engine(EngineLimits{.max_batch_response_bytes = 1});
  const std::string body = fmt::format(R"({{"requests":[{},{}]}})", get_member("a", "Orders(1)"), get_member("b", "Orders(2)"));
  auto entries = responses(run(*limited, body));
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(status_of(entries[0]), 200);
  EXPECT_EQ(platform::to_json_text(*entries[0].find("body")), R"({"@VorelData.BodyDropped":"max_batch_response_bytes"})");
  EXPECT_EQ(*entries[0].find("headers")->find("content-type")->if_string(), "application/json");
  EXPECT_EQ(status_of(entries[1]), 507);
  EXPECT_EQ(error_message(entries[1]),
            "not run: an earlier response took the batch's responses past limits.max_batch_response_bytes");

  const auto engine = testing::memory_engine();
  EngineRequest late{.target = "/$batch"};
  late.method = EngineMethod::post;
  late.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  entries = responses(handle_batch(*engine, late, body));
  ASSERT_EQ(entries.size(), 2U);
  for (const Json& entry : entries) {
    EXPECT_EQ(status_of(entry), 503);
    EXPECT_EQ(error_message(entry), "the batch reached the request deadline before this request ran");
  }
}

TEST(BatchRun, RunsNoMemberOnceTheRequestIsCancelled) {
  const auto engine = testing::memory_engine();
  const std::string body = fmt::format(R"({{"requests":[{},{}]}})", get_member("a", "Orders(1)"), get_member("b", "Orders(2)"));
  auto scope = platform::CancelScope::create();
  scope->cancel();
  const auto previous = platform::set_current_cancel_scope(scope);
  const auto entries = responses(run(*engine, body));
  platform::set_current_cancel_scope(previous);
  ASSERT_EQ(entries.size(), 2U);
  for (const Json& entry : entries) {
    EXPECT_EQ(status_of(entry), 503);
    EXPECT_EQ(error_message(entry), "the request timed out");
  }
}

TEST(BatchRun, SkipsAMemberWhoseDependencyFailed) {
  const auto engine = testing::memory_engine();
  const std::string body = fmt::format(R"({{"requests":[{},{},{}]}})", get_member("a", "Orders(5)"),
                                       get_member("b", "Orders(1)", R"(,"dependsOn":["a"])"), get_member("c", "Orders(2)"));
  const auto entries = responses(run(*engine, body, "odata.continue-on-error"));
  ASSERT_EQ(entries.size(), 3U);
  EXPECT_EQ(status_of(entries[0]), 404);
  EXPECT_EQ(status_of(entries[1]), 424);
  EXPECT_EQ(status_of(entries[2]), 200);
}

TEST(BatchRun, WritesTheAnswerDocumentExactly) {
  const std::vector<BatchMember> members = {{.id = "a"}, {.id = "b", .atomicity_group = "g"}, {.id = "c"}};
  std::vector<MemberResponse> answers(3);
  answers[0] = {.index = 0, .response = EngineResponse{.headers = {{"Content-Type", "text/plain"}}, .body = "7", .status = 200}};
  answers[1] = {.index = 1, .response = EngineResponse{.headers = {{"ETag", "W/\"1\""}, {"Content-Type", "Application/JSON"}},
                                                       .body = R"({"x":1})", .status = 201}};
  answers[2] = {.index = 2, .response = EngineResponse{.headers = {}, .body = "", .status = 204}};
  EXPECT_EQ(write_batch_document(members, answers),
            R"({"responses":[{"id":"a","status":200,"headers":{"content-type":"text/plain"},"body":"7"},)"
            R"({"id":"b","atomicityGroup":"g","status":201,"headers":{"etag":"W/\"1\"","content-type":"Application/JSON"},"body":{"x":1}},)"
            R"({"id":"c","status":204}]})");
}

TEST(BatchRun, PicksTheFirstFailedAnswerOfABatch) {
  // Statuses written with a sign, a fraction, an exponent or as text are passed over.
  const auto list = *platform::parse_json(
      R"([{"status":200},"x",{"status":424},{"status":-500},{"status":4.5e2},{"status":"500"},{"status":503},{"status":500}])");
  const Json* failed = first_failed_batch_response(*list.if_array());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(*failed->find("status")->as_uint64(), 503U);
  const auto only_dependent = *platform::parse_json(R"([{"status":200},{"status":424},{"status":"500"},{"status":-1}])");
  EXPECT_EQ(first_failed_batch_response(*only_dependent.if_array()), nullptr);
  const Json* fallback = first_error_batch_response(nullptr, *only_dependent.if_array());
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(*fallback->find("status")->as_uint64(), 424U);
  EXPECT_EQ(first_error_batch_response(failed, *only_dependent.if_array()), failed);
}

}  // namespace
}  // namespace vorel::odata
