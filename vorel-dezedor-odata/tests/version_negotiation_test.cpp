#include <vorel/odata/version_negotiation.hpp>

#include <string>

#include <gtest/gtest.h>

#include <vorel/odata/error_reply.hpp>

namespace vorel::odata {
namespace {

EngineRequest request_with_max_version(std::optional<std::string> max_version) {
  EngineRequest request;
  request.odata_max_version = std::move(max_version);
  return request;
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

TEST(CheckODataVersion, NegotiatesStrictlyOnlyForBodies) {
  struct Case {
    VersionHeaders headers;
    bool strict;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {{1, "4.1", {}}, false, std::nullopt},
      {{1, "4.1", {}}, true, "OData-Version 4.1 is not supported; this service speaks 4.0 and 4.01"},
      {{1, " 4.0 ", {}}, true, std::nullopt},
      {{1, "+4.00", {}}, false, std::nullopt},
      {{1, "4.x", {}}, false, "OData-Version 4.x is not supported; this service speaks 4.0 and 4.01"},
      {{2, "4.0", {}}, false, std::nullopt},
      {{2, "4.0", {}}, true, "OData-Version appears more than once"},
      {{0, {}, "3.0"}, false, "OData-MaxVersion 3.0: the service speaks 4.0 and 4.01 only"},
      {{0, {}, "4"}, false, "OData-MaxVersion 4: the service speaks 4.0 and 4.01 only"},
      {{0, {}, "5.0"}, true, std::nullopt},
  };
  for (const auto& [headers, strict, message] : cases) {
    SCOPED_TRACE(std::string(headers.version.value_or("-")) + " " + std::string(headers.max_version.value_or("-")));
    const auto reply = check_odata_version(headers, strict);
    ASSERT_EQ(reply.has_value(), message.has_value());
    if (reply) {
      EXPECT_EQ(reply->status, 400u);
      EXPECT_NE(reply->body.find("\"message\":\"" + *message + "\""), std::string::npos) << reply->body;
      EXPECT_EQ(parse_error_body(*reply).written_code(), "UnsupportedVersion");
    }
  }
}

}  // namespace
}  // namespace vorel::odata
