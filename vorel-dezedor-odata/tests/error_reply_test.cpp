#include <vorel/odata/error_reply.hpp>

#include <string>

#include <gtest/gtest.h>

namespace vorel::odata {
namespace {

EngineRequest request_with_max_version(std::optional<std::string> max_version) {
  EngineRequest request;
  request.odata_max_version = std::move(max_version);
  return request;
}

TEST(ErrorResponse, WritesCodeAndMessageWithTheThreeHeaders) {
  auto reply = error_response(EngineRequest{}, invalid_request("bad \"thing\"\nhere"));
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, R"({"error":{"code":"InvalidRequest","message":"bad \"thing\"\nhere"}})");
  const ResponseHeaders expected{{"Content-Type", "application/json;odata.metadata=minimal"},
                                 {"OData-Version", "4.01"},
                                 {"Content-Language", "en"}};
  EXPECT_EQ(reply.headers, expected);
}

TEST(ErrorResponse, KeepsTheErrorsOwnContentLanguageAndHeadersInOrder) {
  auto error = not_found("gone").with_header("content-language", "de").with_header("Retry-After", "1");
  auto reply = error_response(EngineRequest{}, std::move(error));
  const ResponseHeaders expected{{"Content-Type", "application/json;odata.metadata=minimal"},
                                 {"OData-Version", "4.01"},
                                 {"content-language", "de"},
                                 {"Retry-After", "1"}};
  EXPECT_EQ(reply.headers, expected);
}

TEST(ResponseOdataVersion, AnswersFourZeroOnlyWhenAskedFor) {
  const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
      {std::nullopt, "4.01"}, {"4.0", "4.0"}, {"4.01", "4.01"}, {"4.012", "4.01"}, {"3.0", "4.01"},
      {"5.0", "4.01"},        {" 4.00 ", "4.0"}, {"4.", "4.01"},  {"", "4.01"},
  };
  for (const auto& [max_version, expected] : cases) {
    SCOPED_TRACE(std::string(max_version.value_or("absent")));
    EXPECT_EQ(response_odata_version(max_version), expected);
    auto reply = error_response(request_with_max_version(max_version ? std::optional<std::string>(*max_version)
                                                                     : std::nullopt),
                                invalid_query("x"));
    EXPECT_EQ(reply.headers.at(1).second, expected);
  }
}

TEST(ErrorResponse, WritesTargetDetailsParamsAndAnnotationsUnquoted) {
  auto error = ODataError(400, "ValidationFailed", "2 rules were not met").with_target("Orders");
  ODataErrorDetail first{.code = "Range", .message = "too big", .params = {{"max", "5"}, {"unit", "\"kg\""}},
                         .target = "Qty", .suggested_value = "5", .stop_on_error = true};
  ODataErrorDetail second{.code = "Other", .message = "no"};
  error.ensure_extra().details = {first, second};
  auto reply = error_response(EngineRequest{}, std::move(error));
  EXPECT_EQ(reply.body,
            R"({"error":{"code":"ValidationFailed","message":"2 rules were not met","target":"Orders","details":[)"
            R"({"code":"Range","message":"too big","target":"Qty","params":{"max":5,"unit":"kg"},)"
            R"("@VorelData.SuggestedValue":5,"@VorelData.StopOnError":true},{"code":"Other","message":"no"}]}})");
}

TEST(ErrorResponse, AnEmptyExtraWritesNoDetailsMember) {
  auto error = invalid_query("x");
  error.ensure_extra();
  EXPECT_EQ(error_response(EngineRequest{}, std::move(error)).body, R"({"error":{"code":"InvalidQuery","message":"x"}})");
}

TEST(ErrorResponse, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // Messages and targets may quote request text as it was written.
  const std::string replacement = "\xef\xbf\xbd";
  auto error = invalid_request("`a\xff\xfe" "b` follows a collection; \xc3\xa9 stays").with_target("x\xc3");
  auto reply = error_response(EngineRequest{}, std::move(error));
  const std::string message = "`a" + replacement + replacement + "b` follows a collection; \xc3\xa9 stays";
  EXPECT_EQ(reply.body, R"({"error":{"code":"InvalidRequest","message":")" + message + R"(","target":"x)" +
                            replacement + R"("}})");
  EXPECT_EQ(parse_error_body(reply).message, message);
}

TEST(ParseErrorBody, ReadsTheReplyBackAndWritesTheSameBody) {
  EngineResponse response{.headers = {{"ETAG", "W/\"1\""}, {"Other", "x"}},
                          .body = R"({"error":{"code":"NotFound","message":"gone","target":"Orders",)"
                                  R"("details":[{"code":"A","message":"m","target":"t"},7]}})",
                          .status = 404};
  auto error = parse_error_body(response);
  EXPECT_EQ(error.status, 404);
  EXPECT_EQ(error.code, "InternalError");
  EXPECT_EQ(error.written_code(), "NotFound");
  EXPECT_EQ(error.message, "gone");
  EXPECT_EQ(error.target(), "Orders");
  ASSERT_EQ(error.extra->details.size(), 2u);
  EXPECT_EQ(error.extra->details[0].target, "t");
  EXPECT_EQ(error.extra->details[1].code, "");
  EXPECT_EQ(error.header("ETag"), "W/\"1\"");
  EXPECT_EQ(error.header("Other"), std::nullopt);

  EngineResponse simple{.body = R"({"error":{"code":"NotFound","message":"gone"}})", .status = 404};
  EXPECT_EQ(error_response(EngineRequest{}, parse_error_body(simple)).body, simple.body);
}

TEST(ParseErrorBody, AnUnreadableBodyGivesTheCallFailed) {
  for (const std::string_view body : {"not json", "[]", R"({"error":"x"})", R"({"error":{"message":5}})"}) {
    SCOPED_TRACE(std::string(body));
    auto error = parse_error_body(EngineResponse{.body = std::string(body), .status = 502});
    EXPECT_EQ(error.status, 502);
    EXPECT_EQ(error.written_code(), "InternalError");
    EXPECT_EQ(error.message, "the call failed");
  }
}

}  // namespace
}  // namespace vorel::odata
