#include <vorel/odata/engine_entry.hpp>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include <vorel/odata/error_reply.hpp>

#include "test_engine.hpp"

namespace vorel::odata {
namespace {

using testing::FakeReadExecution;
using testing::make_engine;

EngineRequest get(std::string target) { return EngineRequest{.target = std::move(target)}; }

std::string header(const EngineResponse& response, std::string_view name) {
  for (const auto& [header_name, value] : response.headers) {
    if (header_name == name) return value;
  }
  return "<absent>";
}

struct ReplyCase {
  EngineRequest request;
  std::uint16_t status;
  std::string_view body;
};

TEST(Handle, AnswersEveryFailureWithTheErrorReply) {
  const auto engine = make_engine();
  const ReplyCase cases[] = {
      {get("/Orders"), 501,
       R"({"error":{"code":"NotImplemented","message":"reads of entity sets are not served yet by this service"}})"},
      {get("/Orders(1%20or%20true)"), 400,
       R"({"error":{"code":"InvalidRequest","message":"the value `1 or true` of the key property `ID` is not one Edm.Int32 literal","target":"Orders"}})"},
      {get("/Customers(99999999999999999999)"), 400,
       R"({"error":{"code":"InvalidRequest","message":"the value `99999999999999999999` of the key property `ID` is not one Edm.Int64 literal","target":"Customers"}})"},
      {get("/Orders(OtherProperty)"), 400,
       R"({"error":{"code":"InvalidRequest","message":"the value `OtherProperty` of the key property `ID` is not one Edm.Int32 literal","target":"Orders"}})"},
      {get("/Orders?$top=x"), 400,
       R"({"error":{"code":"InvalidQuery","message":"$top must be a non-negative integer, found `x`","target":"$top"}})"},
      {get("/Nope#frag"), 404,
       R"({"error":{"code":"NotFound","message":"the resource `Nope` does not exist","target":"Nope"}})"},
      {get("/Orders/VorelData.Validate"), 405,
       R"({"error":{"code":"MethodNotAllowed","message":"`Validate` is an action: call it with POST","target":"Validate"}})"},
      // An operation segment after a collection is never read as a key value.
      {get("/Orders/VorelData.DeletePreview()"), 404,
       R"json({"error":{"code":"NotFound","message":"the entity set has no function or action `VorelData.DeletePreview()` bound to this resource","target":"VorelData.DeletePreview()"}})json"},
      {get("/Customers/NS.Missing"), 404,
       R"({"error":{"code":"NotFound","message":"the entity set has no function or action `NS.Missing` bound to this resource","target":"NS.Missing"}})"},
      {get("/Customers/1.5"), 400,
       R"({"error":{"code":"InvalidRequest","message":"the value `1.5` of the key property `ID` is not one Edm.Int64 literal","target":"Customers"}})"},
      {get("/Orders(5)/VorelData.DeletePreview()"), 501,
       R"({"error":{"code":"NotImplemented","message":"`DeletePreview` cannot be called yet: operations are not served by this service","target":"DeletePreview"}})"},
      // A function segment whose path does not parse is answered by the read's own error.
      {get("/Orders(5x)/VorelData.DeletePreview()"), 400,
       R"({"error":{"code":"InvalidRequest","message":"the value `5x` of the key property `ID` is not one Edm.Int32 literal","target":"Orders"}})"},
      {get("/$all?$filter=x"), 501,
       R"({"error":{"code":"NotImplemented","message":"$filter on $all is not supported: only $top, $skip and $count are","target":"$filter"}})"},
      {EngineRequest{.target = "/Orders(1)", .method = EngineMethod::patch}, 501,
       R"({"error":{"code":"NotImplemented","message":"PATCH requests are not served yet: this service answers reads only"}})"},
      {EngineRequest{.target = "/Orders/$query"}, 405,
       R"({"error":{"code":"MethodNotAllowed","message":"$query takes POST, with the query options in the body"}})"},
      {EngineRequest{.target = "/Orders/$query", .method = EngineMethod::patch}, 405,
       R"({"error":{"code":"MethodNotAllowed","message":"$query takes POST, with the query options in the body"}})"},
  };
  for (const auto& [request, status, body] : cases) {
    SCOPED_TRACE(request.target);
    auto response = handle(engine, request);
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, body);
    EXPECT_EQ(header(response, "OData-Version"), "4.01");
    if (status == 405) {
      EXPECT_NE(header(response, "Allow"), "<absent>");
    }
  }
}

TEST(Handle, ErrorRepliesCarryTheVersionTheClientAccepts) {
  const auto engine = make_engine();
  auto request = get("/Nope");
  request.odata_max_version = "4.0";
  EXPECT_EQ(header(handle(engine, request), "OData-Version"), "4.0");
  EXPECT_EQ(header(handle(engine, EngineRequest{.target = "/Orders/$query"}), "Allow"), "POST, OPTIONS");
}

TEST(Handle, ReadsGoThroughReadExecutionWithTheirTarget) {
  auto execution = std::make_shared<FakeReadExecution>();
  const auto engine = make_engine({}, execution);
  auto response = handle(engine, get("/Orders(5)?$select=Name#x"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"@odata.context":"x","value":[]})");
  ASSERT_EQ(execution->reads.size(), 1u);
  EXPECT_EQ(execution->reads[0], "/Orders(5)?$select=Name#x");
}

struct QueryCase {
  std::string target;
  std::optional<std::string> content_type;
  std::optional<std::string> body;
  std::string_view read;  // the target the read sees; empty when refused
  std::uint16_t status = 0;
  std::string_view message;
  std::optional<std::string_view> target_member;
};

TEST(Handle, RewritesQueryPostsIntoReads) {
  const QueryCase cases[] = {
      {"/Orders/$query?$top=1", "application/x-www-form-urlencoded", "$filter=ID%20eq%201", "/Orders?$top=1&$filter=ID%20eq%201"},
      {"/Orders/%24query", "text/plain; charset=latin1", "$top=1&&@p=2", "/Orders?$top=1&&@p=2"},
      {"/Orders/$query#frag", "text/plain", "", "/Orders"},
      {"/Orders/$query", "Text/Plain", std::nullopt, "/Orders"},
      {"/Orders/$query", "application/json; charset=\"UTF-8\"", R"({"$top":5})", "/Orders?$top=5"},
      {"/Orders/$query", "application/json", "{}", "/Orders"},
      {"/Orders/$query", "text/plain", "$filter=ID eq 1", "", 400,
       "the $query body is percent-encoded like a URL query: it has no whitespace", std::nullopt},
      {"/Orders/$query", "text/plain", "$filter=a#b", "", 400,
       "the $query body is a URL query component: a `#` ends it, so write it as `%23`", std::nullopt},
      {"/Orders/$query", "text/plain", "filter=x", "", 400,
       "the $query body takes system query options written with their `$` and parameter aliases (`@name`): `filter` is "
       "neither",
       "filter"},
      {"/Orders/$query", "text/plain", "=x", "", 400,
       "the $query body takes system query options written with their `$` and parameter aliases (`@name`): `` is "
       "neither",
       ""},
      {"/Orders/$query", "text/plain", "%zz=1", "", 400, "malformed option name `%zz`", std::nullopt},
      {"/Orders/$query", "application/json;charset=latin1", "{}", "", 415,
       "the $query JSON body is UTF-8: another charset is not supported", "Content-Type"},
      {"/Orders/$query", std::nullopt, "", "", 415,
       "Content-Type `` is not supported: $query takes the query options as text/plain, "
       "application/x-www-form-urlencoded or application/json",
       "Content-Type"},
      {"/Orders/$query", "Application/XML", "", "", 415,
       "Content-Type `application/xml` is not supported: $query takes the query options as text/plain, "
       "application/x-www-form-urlencoded or application/json",
       "Content-Type"},
  };
  for (const auto& [target, content_type, body, read, status, message, target_member] : cases) {
    SCOPED_TRACE(target + " " + content_type.value_or("-") + " " + body.value_or("-"));
    auto execution = std::make_shared<FakeReadExecution>();
    const auto engine = make_engine({}, execution);
    EngineRequest request{.target = target, .body = body, .content_type = content_type, .method = EngineMethod::post};
    auto response = handle(engine, request);
    if (status == 0) {
      EXPECT_EQ(response.status, 200) << response.body;
      ASSERT_EQ(execution->reads.size(), 1u);
      EXPECT_EQ(execution->reads[0], read);
    } else {
      EXPECT_TRUE(execution->reads.empty());
      const auto error = parse_error_body(response);
      EXPECT_EQ(response.status, status);
      EXPECT_EQ(error.message, message);
      EXPECT_EQ(error.target(), target_member);
    }
  }
}

// "N0,N1,...": `count` distinct navigation names.
std::string navigation_list(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? ",N" : "N") + std::to_string(i);
  return text;
}

TEST(Handle, AQueryBodyIsHeldToTheItemLimitsOfTheUrlAndAnsweredQuickly) {
  const std::string many = navigation_list(100000);
  std::string many_select = "[";
  for (std::size_t i = 0; i < 10001; ++i) many_select += (i > 0 ? ",\"P" : "\"P") + std::to_string(i) + "\"";
  many_select += "]";
  struct Case {
    std::string content_type;
    std::string body;
    std::string_view message;
    std::optional<std::string_view> target;
  };
  const Case cases[] = {
      {"application/json", R"({"$expand":")" + many + R"("})", "$expand has more than 10000 items", "$expand"},
      {"text/plain", "$expand=" + many, "$expand has more than 10000 items", "$expand"},
      {"application/json", R"({"select":)" + many_select + "}", "the $query body: `select` has more than 10000 items",
       "/select"},
  };
  for (const auto& [content_type, body, message, target] : cases) {
    SCOPED_TRACE(content_type + " " + std::string(message));
    auto execution = std::make_shared<FakeReadExecution>();
    const auto engine = make_engine({}, execution);
    EngineRequest request{.target = "/Orders/$query", .body = body, .content_type = content_type,
                          .method = EngineMethod::post};
    const auto started = std::chrono::steady_clock::now();
    auto response = handle(engine, request);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(response.status, 400) << response.body;
    const auto error = parse_error_body(response);
    EXPECT_EQ(error.written_code(), "QueryTooExpensive");
    EXPECT_EQ(error.message, message);
    EXPECT_EQ(error.target(), target);
    EXPECT_TRUE(execution->reads.empty());
  }
}

TEST(Handle, AReadPastItsDeadlineStopsWhileReadingTheQuery) {
  auto execution = std::make_shared<FakeReadExecution>();
  const auto engine = make_engine({}, execution);
  EngineRequest request{.target = "/Orders?$expand=" + navigation_list(5000),
                        .deadline = std::chrono::steady_clock::now() - std::chrono::milliseconds(1)};
  auto response = handle(engine, request);
  EXPECT_EQ(response.status, 503) << response.body;
  EXPECT_EQ(parse_error_body(response).message, "the request timed out");
  EXPECT_TRUE(execution->reads.empty());
}

TEST(Handle, AnOptionNameThatIsNotUtf8IsQuotedAsValidJson) {
  const auto engine = make_engine();
  EngineRequest request{.target = "/Orders/$query", .body = "\xff=1", .content_type = "text/plain",
                        .method = EngineMethod::post};
  auto response = handle(engine, request);
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.body, "{\"error\":{\"code\":\"InvalidQuery\",\"message\":\"malformed option name `\xef\xbf\xbd`\"}}");
}

TEST(Handle, AQueryPathInCapitalsIsNotAQueryRequest) {
  const auto engine = make_engine();
  EngineRequest request{.target = "/Orders/%24QUERY", .body = "", .content_type = "text/plain", .method = EngineMethod::post};
  auto response = handle(engine, request);
  EXPECT_EQ(response.status, 501);
  EXPECT_EQ(parse_error_body(response).message, "POST requests are not served yet: this service answers reads only");
}

// A body of `count` chunks of `size` bytes that records how many were pulled; an error replaces
// the chunk at `fail_at`.
class CountingBody final : public BodyStream {
 public:
  CountingBody(std::size_t count, std::size_t size, std::size_t* pulled, std::optional<std::size_t> fail_at = {})
      : count_(count), size_(size), pulled_(pulled), fail_at_(fail_at) {}
  std::optional<BodyItem> next() override {
    if (*pulled_ >= count_) return std::nullopt;
    const std::size_t index = (*pulled_)++;
    if (fail_at_ == index) return BodyItem(ODataError(503, "Timeout", "the request timed out"));
    return BodyItem(std::string(size_, 'x'));
  }

 private:
  std::size_t count_;
  std::size_t size_;
  std::size_t* pulled_;
  std::optional<std::size_t> fail_at_;
};

ReadOutcome counting_outcome(std::uint16_t status, std::size_t count, std::size_t* pulled,
                             std::optional<std::size_t> fail_at = {}) {
  return StreamedResponse{.body = std::make_unique<CountingBody>(count, 65536, pulled, fail_at), .status = status};
}

TEST(SettleReadOutcome, PreReadsTwoHundredBodiesPastTheBound) {
  std::size_t pulled = 0;
  auto settled = settle_read_outcome(EngineRequest{}, counting_outcome(200, 10, &pulled));
  EXPECT_EQ(pulled, 4u);  // 4 * 65536 = 262144 > 262143
  auto collected = collect_response_body(std::move(settled), EngineRequest{});
  EXPECT_EQ(collected.body.size(), 10u * 65536u);
  EXPECT_EQ(pulled, 10u);

  std::size_t not_found_pulled = 0;
  auto not_found = settle_read_outcome(EngineRequest{}, counting_outcome(404, 3, &not_found_pulled));
  EXPECT_EQ(not_found_pulled, 0u);
  EXPECT_EQ(not_found.status, 404);
}

TEST(SettleReadOutcome, AnEarlyBodyFailureBecomesTheErrorReply) {
  std::size_t pulled = 0;
  auto settled = settle_read_outcome(EngineRequest{}, counting_outcome(200, 10, &pulled, 0));
  EXPECT_EQ(settled.status, 503);
  auto collected = collect_response_body(std::move(settled), EngineRequest{});
  EXPECT_EQ(collected.body, R"({"error":{"code":"Timeout","message":"the request timed out"}})");

  std::size_t late_pulled = 0;
  auto late = settle_read_outcome(EngineRequest{}, counting_outcome(200, 10, &late_pulled, 6));
  EXPECT_EQ(late.status, 200);  // the failure comes after the pre-read
  EXPECT_EQ(collect_response_body(std::move(late), EngineRequest{}).status, 503);
}

}  // namespace
}  // namespace vorel::odata

namespace vorel::odata {
namespace {

TEST(Handle, KeyValuesGivenAsAliasesAreOneLiteralToo) {
  auto execution = std::make_shared<testing::FakeReadExecution>();
  const auto engine = testing::make_engine({}, execution);
  const std::tuple<std::string_view, std::uint16_t, std::string_view, std::optional<std::string_view>> cases[] = {
      {"/Orders(@id)?@id=5", 200, "", std::nullopt},
      {"/Orders(ID=@id)?@id=%205%20", 200, "", std::nullopt},
      {"/Orders(5)/Lines(OrderId=@o,LineNo=@l)?@o=5&@l=2", 200, "", std::nullopt},
      {"/Orders(@id)", 400, "the parameter alias `@id` of the key property `ID` has no value", "@id"},
      {"/Orders(@id)?@id=1%20or%20true", 400, "the value `1 or true` of the key property `ID` is not one Edm.Int32 literal",
       "@id"},
      {"/Orders(@id)?@id=1+or+true", 400, "the value `1 or true` of the key property `ID` is not one Edm.Int32 literal",
       "@id"},
      {"/Orders(@id)?@id=@other&@other=1", 400, "the value `@other` of the key property `ID` is not one Edm.Int32 literal",
       "@id"},
      {"/Orders(5)/Lines(OrderId=@o,LineNo=2)?@o='x'", 400,
       "the value `'x'` of the key property `OrderId` is not one Edm.Int32 literal", "@o"},
      {"/Codes(@c)?@c=Code", 400, "the value `Code` of the key property `Code` is not one Edm.String literal", "@c"},
  };
  for (const auto& [target, status, message, error_target] : cases) {
    SCOPED_TRACE(std::string(target));
    auto response = handle(engine, EngineRequest{.target = std::string(target)});
    EXPECT_EQ(response.status, status) << response.body;
    if (status != 200) {
      const auto error = parse_error_body(response);
      EXPECT_EQ(error.message, message);
      EXPECT_EQ(error.target(), error_target);
    }
  }
}

}  // namespace
}  // namespace vorel::odata
