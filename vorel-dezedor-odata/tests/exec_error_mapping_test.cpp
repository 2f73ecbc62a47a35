#include <vorel/odata/exec_error_mapping.hpp>

#include <string>

#include <gtest/gtest.h>

#include <vorel/ir/plan_node.hpp>
#include <vorel/odata/error_reply.hpp>

namespace vorel::odata {
namespace {

using ir::ExecError;
using ir::SharedText;

struct MappingCase {
  ExecError error;
  std::uint16_t status;
  std::string_view code;
  std::string_view message;
  std::optional<std::string_view> retry_after;
};

ExecError database(ir::DbErrorKind kind) {
  return ExecError::database(ir::DbFailure{.kind = kind, .constraint = SharedText("orders_pkey"),
                                           .message = SharedText("duplicate key value violates orders_pkey")});
}

TEST(MapEngineError, GivesEachKindItsReply) {
  const MappingCase cases[] = {
      {ExecError::Unsupported{SharedText("no window functions")}, 501, "NotImplemented", "no window functions", {}},
      {ExecError::PreconditionFailed{SharedText("Orders"), SharedText("main")}, 412, "PreconditionFailed",
       "the stored entity of `Orders` changed", {}},
      {ExecError::Conflict{SharedText("taken")}, 409, "Conflict", "taken", {}},
      {ExecError::Timeout{}, 503, "Timeout", "the request timed out", {}},
      {ExecError::ConnectionLost{SharedText("reset")}, 503, "ConnectionLost",
       "the service lost its connection to the database; the request may not have been applied, try it again", "1"},
      {ExecError::PoolExhausted{4}, 503, "PoolExhausted", "the database is busy; retry shortly", "1"},
      {ExecError::Evaluation{SharedText("division by zero")}, 400, "EvaluationFailed", "evaluation error: division by zero", {}},
      {ExecError::Internal{SharedText("secret detail")}, 500, "InternalError",
       "the request failed; the server log has the details", {}},
      {ExecError::NoRow{}, 404, "NotFound", "no entity has the requested key", {}},
      {database(ir::DbErrorKind::unique_violation), 409, "Conflict",
       "a record with this key or unique value already exists", {}},
      {database(ir::DbErrorKind::deadlock), 409, "TransactionConflict",
       "the transaction conflicted with another one; try the request again", {}},
      {database(ir::DbErrorKind::cardinality_violation), 400, "EvaluationFailed",
       "evaluation error: a sub-query returned more than one row", {}},
      {database(ir::DbErrorKind::permission_denied), 403, "Forbidden", "the database denied permission for this operation", {}},
      {database(ir::DbErrorKind::other), 500, "InternalError", "the request failed; the server log has the details", {}},
  };
  for (const auto& [error, status, code, message, retry_after] : cases) {
    SCOPED_TRACE(std::string(error.kind_label()));
    const auto mapped = map_engine_error(error);
    EXPECT_EQ(mapped.status, status);
    EXPECT_EQ(mapped.written_code(), code);
    EXPECT_EQ(mapped.message, message);
    EXPECT_EQ(mapped.header("Retry-After"), retry_after);
    // Nothing of the database's own text reaches the client.
    EXPECT_EQ(error_response(EngineRequest{}, mapped).body.find("orders_pkey"), std::string::npos);
  }
}

TEST(MapEngineError, AHandlerFailureKeepsItsCategoryMessageTargetAndCode) {
  const auto mapped = map_engine_error(ExecError::handler(
      ir::HandlerFailure{ir::HandlerCategory::not_found, SharedText("Gone"), SharedText("Orders"), SharedText("no such order")}));
  EXPECT_EQ(mapped.status, 404);
  EXPECT_EQ(mapped.written_code(), "Gone");
  EXPECT_EQ(mapped.message, "no such order");
  EXPECT_EQ(mapped.target(), "Orders");
}

ir::CheckDetail failure(std::string_view rule, std::string_view code, std::optional<std::string_view> target = {},
                        ir::CheckKind kind = ir::CheckKind::invalid) {
  ir::CheckDetail detail{.rule = SharedText(rule), .code = SharedText(code), .kind = kind};
  if (target) detail.target = SharedText(*target);
  return detail;
}

TEST(MapCheckFailures, BuildsOneErrorWithDistinctDetails) {
  auto range = failure("qtyRange", "Range", "Qty");
  range.message = SharedText("too many");
  range.params = {{SharedText("max"), ir::Value::int64(5)},
                  {SharedText("@VorelData.SuggestedValue"), ir::Value::int64(5)},
                  {SharedText("@VorelData.StopOnError"), ir::Value::boolean(false)}};
  const auto same_twice = map_check_failures({range, range}, "");
  EXPECT_EQ(same_twice.status, 400);
  EXPECT_EQ(same_twice.code, "ValidationFailed");
  EXPECT_EQ(same_twice.message, "too many");
  ASSERT_EQ(same_twice.extra->details.size(), 1u);
  const auto& detail = same_twice.extra->details[0];
  EXPECT_TRUE(detail.stop_on_error);
  EXPECT_EQ(detail.suggested_value, "5");
  EXPECT_EQ(detail.params, (std::vector<std::pair<std::string, std::string>>{{"max", "5"}}));

  const auto three = map_check_failures({failure("a", "A", "X"), failure("b", "B"), failure("c", "C")}, "Orders(1)");
  EXPECT_EQ(three.message, "3 rules were not met");
  EXPECT_EQ(three.extra->details[0].target, "Orders(1)/X");
  EXPECT_EQ(three.extra->details[1].message, "the record does not meet the rule `b`");

  EXPECT_EQ(map_check_failures({failure("valueUnchanged", "A"), failure("valueUnchanged", "B")}, "").message,
            "2 values were refused");
}

TEST(MapCheckFailures, RefusalsAndSpecialCodesTakePrecedence) {
  const auto forbidden = map_check_failures({failure("a", "A"), failure("b", "B", {}, ir::CheckKind::forbidden)}, "");
  EXPECT_EQ(forbidden.status, 403);
  EXPECT_EQ(forbidden.message, "the operation is not allowed for this caller and record");
  EXPECT_FALSE(forbidden.extra);
  EXPECT_EQ(map_check_failures({failure("parentExists", "NotFound")}, "").status, 404);
  EXPECT_EQ(map_check_failures({failure("a", "ETagChanged"), failure("b", "X")}, "").status, 412);
  EXPECT_EQ(map_check_failures({failure("a", "UserRowChanged")}, "").code, "TransactionConflict");
  EXPECT_EQ(map_check_failures({failure("a", "HierarchyHasChildren"), failure("b", "PreviewStale")}, "").code,
            "PreviewStale");
  EXPECT_EQ(map_check_failures({failure("a", "HierarchyHasChildren")}, "").code, "ModelIntegrity");
}

}  // namespace
}  // namespace vorel::odata
