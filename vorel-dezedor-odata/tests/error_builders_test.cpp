#include <vorel/odata/error_builders.hpp>

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <vorel/ir/value.hpp>

namespace vorel::odata {
namespace {

TEST(ErrorBuilders, ValidationFailedKeepsItsDetailsInOrderAndNoneMeansNoExtraPart) {
  auto bare = validation_failed_error("bad", {});
  EXPECT_EQ(bare.status, 400);
  EXPECT_EQ(bare.code, "ValidationFailed");
  EXPECT_EQ(bare.extra, nullptr);
  auto detailed = validation_failed_error("bad", {{.code = "A"}, {.code = "B"}});
  ASSERT_NE(detailed.extra, nullptr);
  ASSERT_EQ(detailed.extra->details.size(), 2u);
  EXPECT_EQ(detailed.extra->details[0].code, "A");
  EXPECT_EQ(detailed.extra->details[1].code, "B");
}

TEST(ErrorBuilders, AppendedDetailsFollowTheOnesHeld) {
  auto error = append_error_details(validation_failed_error("bad", {{.code = "old"}}), {{.code = "x"}, {.code = "y"}});
  ASSERT_EQ(error.extra->details.size(), 3u);
  EXPECT_EQ(error.extra->details[0].code, "old");
  EXPECT_EQ(error.extra->details[2].code, "y");
  EXPECT_EQ(append_error_details(ODataError(400, "InvalidQuery", "m"), {}).extra, nullptr);
  auto detail = with_param(with_param(ODataErrorDetail{}, "type", "Edm.Int32"), "max", "10");
  EXPECT_EQ(detail.params, (std::vector<std::pair<std::string, std::string>>{{"type", "Edm.Int32"}, {"max", "10"}}));
}

TEST(ErrorBuilders, PreconditionFailedCarriesTheEntityTagOnlyWhenKnown) {
  auto without = precondition_failed("If-Match: the entity does not exist", std::nullopt);
  EXPECT_EQ(without.status, 412);
  EXPECT_EQ(without.extra, nullptr);
  auto with = precondition_failed_with_etag("changed", "W/\"7\"");
  ASSERT_NE(with.extra, nullptr);
  ASSERT_EQ(with.extra->headers.size(), 1u);
  EXPECT_EQ(with.header("ETag"), "W/\"7\"");
}

TEST(ErrorBuilders, ScriptFailuresTakeTheirCategorysStatusAndTheirOwnCode) {
  struct Case {
    ScriptErrorCategory category;
    std::string code;
    std::optional<std::string> target;
    std::uint16_t status;
    std::string_view written_code;
  };
  const Case cases[] = {
      {ScriptErrorCategory::validation, "", "Name", 400, "ValidationFailed"},
      {ScriptErrorCategory::forbidden, "NoWay", std::nullopt, 403, "NoWay"},
      {ScriptErrorCategory::forbidden, "", std::nullopt, 403, "Forbidden"},
      {ScriptErrorCategory::not_found, "", std::nullopt, 404, "NotFound"},
      {ScriptErrorCategory::conflict, "", std::nullopt, 409, "Conflict"},
      {ScriptErrorCategory::precondition_failed, "", std::nullopt, 412, "PreconditionFailed"},
      {ScriptErrorCategory::internal, "", std::nullopt, 500, "InternalError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written_code);
    auto error = map_script_failure({c.code, "the message", c.target, c.category});
    EXPECT_EQ(error.status, c.status);
    EXPECT_EQ(error.written_code(), c.written_code);
    EXPECT_EQ(error.message, "the message");
    EXPECT_EQ(error.target(), c.target);
    EXPECT_FALSE(error.header("ETag").has_value());
    if (error.extra) {
      EXPECT_TRUE(error.extra->details.empty());
    }
  }
}

TEST(ErrorBuilders, ValuesAsJsonText) {
  struct Case {
    ir::Value value;
    std::string_view text;
  };
  const Case cases[] = {
      {ir::Value::null(), "null"},
      {ir::Value::boolean(true), "true"},
      {ir::Value::int64(-12), "-12"},
      {ir::Value::string("a\"b\\c"), "\"a\\\"b\\\\c\""},
      {ir::Value::string("\x01\t"), "\"\\u0001\\u0009\""},
      {ir::Value::string("\xc3\xa9\x7f"), "\"\xc3\xa9\x7f\""},
      {ir::Value::double_(1e21), "1000000000000000000000"},
      {ir::Value::double_(2.5), "2.5"},
      {ir::Value::double_(3.0), "3"},
      {ir::Value::double_(-0.0), "-0"},
      {ir::Value::double_(1.5e-7), "0.00000015"},
      // Values without a JSON form are written as their IR text, quoted.
      {ir::Value::double_(std::numeric_limits<double>::quiet_NaN()), "\"NaNd\""},
      {ir::Value(ir::Value::Storage(ir::Date{0})), "\"date'1970-01-01'\""},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(value_json_text(value), text);
  }
}

TEST(ErrorBuilders, RequestOptionErrorsAndTheAllowHeader) {
  EXPECT_EQ(allow_header_value({0}), "GET, OPTIONS");
  EXPECT_EQ(allow_header_value({0, 1, 2, 3, 4}), "GET, POST, PATCH, PUT, DELETE, OPTIONS");
  EXPECT_EQ(allow_header_value({1, 0}), "POST, GET, OPTIONS");
  auto refused = option_error_to_odata({.kind = RequestOptionError::Kind::option_refused, .option = 1,
                                        .message = "`Notes` does not take $orderby (Sortable is false)"});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.code, "InvalidQuery");
  EXPECT_EQ(refused.target(), "$orderby");
  auto invalid = option_error_to_odata({.kind = RequestOptionError::Kind::invalid_request, .message = "bad"});
  EXPECT_EQ(invalid.code, "InvalidRequest");
  EXPECT_FALSE(invalid.target().has_value());
  auto bare = option_error_to_odata({.kind = RequestOptionError::Kind::method_not_allowed, .message = "no"});
  EXPECT_EQ(bare.status, 405);
  EXPECT_EQ(bare.extra, nullptr);
  auto allowed = method_not_allowed_error({0}, "no");
  EXPECT_EQ(allowed.header("Allow"), "GET, OPTIONS");
  EXPECT_EQ(apply_invalid_query("x").target(), "$apply");
  EXPECT_EQ(not_implemented_error("y").status, 501);
}

}  // namespace
}  // namespace vorel::odata
