#include <vorel/odata/error_reply.hpp>

#include <string>

#include <gtest/gtest.h>

namespace vorel::odata {
namespace {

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

TEST(ErrorReply, WritesCodeAndMessageWithTheTwoHeadersOfARefusal) {
  const std::string replaced = "no resource at /\xEF\xBF\xBD\xEF\xBF\xBD";  // two U+FFFD
  struct Case {
    std::uint16_t status;
    std::string_view code;
    std::string_view message;
    std::string body;
    std::string read_back;  // the message as the reply's reader finds it
  };
  const Case cases[] = {
      {404, "NotFound", "no resource at /x", R"({"error":{"code":"NotFound","message":"no resource at /x"}})",
       "no resource at /x"},
      {405, "MethodNotAllowed", "say \"hi\"\t", R"({"error":{"code":"MethodNotAllowed","message":"say \"hi\"\t"}})",
       "say \"hi\"\t"},
      // Request text quoted in a message stays valid JSON: bytes that are not UTF-8 become U+FFFD.
      {404, "NotFound", "no resource at /\xff\xfe", R"({"error":{"code":"NotFound","message":")" + replaced + R"("}})",
       replaced},
  };
  // No Content-Language and no negotiated version: a refusal is written before the request is read.
  const ResponseHeaders expected{{"Content-Type", "application/json;odata.metadata=minimal"},
                                 {"OData-Version", "4.01"}};
  for (const auto& [status, code, message, body, read_back] : cases) {
    SCOPED_TRACE(message);
    const EngineResponse reply = error_reply(status, code, message);
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.body, body);
    EXPECT_EQ(reply.headers, expected);
    EXPECT_EQ(parse_error_body(reply).message, read_back);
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
