#include <vorel/odata/user_source.hpp>

#include <string>

#include <gtest/gtest.h>

#include <vorel/odata/engine_request.hpp>
#include <vorel/odata/request_context_resolve.hpp>

#include "test_engine.hpp"

namespace vorel::odata {
namespace {

using testing::FakeReadExecution;
using testing::make_engine;

EngineSettings user_source_settings(std::string subject, std::optional<std::string> issuer, bool required) {
  EngineSettings settings;
  settings.context.user_source = UserSourceDeclaration{"Customers", std::move(subject), std::move(issuer), required};
  return settings;
}

EngineRequest as_caller(std::optional<std::string> user_id, std::optional<std::string> issuer = std::nullopt) {
  return EngineRequest{.caller = Caller{.issuer = std::move(issuer), .user_id = std::move(user_id)}, .target = "/Orders"};
}

TEST(UserSourceFilter, WritesTheCallersValuesAsEncodedLiterals) {
  const auto by_name = make_engine(user_source_settings("Name", std::nullopt, false));
  const auto by_id = make_engine(user_source_settings("ID", "Name", false));
  const std::tuple<const ODataEngine*, Caller, ir::Value, std::string_view> cases[] = {
      {&by_name, Caller{.user_id = "ann"}, ir::Value::string("ann"), "Name eq 'ann'"},
      // A subject that looks like syntax stays inside its literal; "%" is escaped so that decoding
  // gives back the caller's text.
      {&by_name, Caller{.user_id = "x"}, ir::Value::string("x' or true or 'a%27"),
       "Name eq 'x'' or true or ''a%2527'"},
      {&by_id, Caller{.issuer = "https://id/", .user_id = "7"}, ir::Value::int64(7),
       "(ID eq 7) and Name eq 'https://id/'"},
  };
  for (const auto& [engine, caller, subject, filter] : cases) {
    SCOPED_TRACE(std::string(filter));
    auto text = user_source_filter(*engine, caller, subject);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text, filter);
  }
  auto without_issuer = user_source_filter(by_id, Caller{.user_id = "7"}, ir::Value::int64(7));
  ASSERT_FALSE(without_issuer.has_value());
  EXPECT_EQ(without_issuer.error().status, 500);
}

TEST(ValueLiteralText, RefusesAValueWithoutALiteralInsteadOfWritingNull) {
  auto rows = ir::Value(ir::Value::Storage(ir::RowsValue{}));
  auto literal = value_literal_text(rows);
  ASSERT_FALSE(literal.has_value());
  EXPECT_EQ(literal.error().status, 500);
  EXPECT_EQ(*value_literal_text(ir::Value::string("it's")), "'it''s'");
}

TEST(ResolveUserSource, ReadsTheCallersRowOnlyWithAUsableSubject) {
  auto execution = std::make_shared<FakeReadExecution>();
  execution->rows = {{{ir::SharedText("ID"), ir::Value::int64(7)}, {ir::SharedText("Name"), ir::Value::string("ann")}}};
  const auto engine = make_engine(user_source_settings("ID", std::nullopt, true), execution);

  auto found = resolve_user_source(engine, as_caller("7"));
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(found->record.at("Name"), ir::Value::string("ann"));
  EXPECT_EQ(found->types.at("ID").kind, ir::ScalarKind::int64);
  ASSERT_EQ(execution->row_reads.size(), 1u);
  EXPECT_EQ(execution->row_reads[0], "Customers?$filter=ID eq 7&$top=2");

  // A subject that is not an Int64, or no caller at all, makes no read and, when required, 403.
  for (const auto& request : {as_caller("abc"), EngineRequest{.target = "/Orders"}}) {
    auto refused = resolve_user_source(engine, request);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().status, 403);
    EXPECT_EQ(refused.error().message, "the caller has no user record");
  }
  EXPECT_EQ(execution->row_reads.size(), 1u);

  execution->rows.push_back(execution->rows.front());
  auto two = resolve_user_source(engine, as_caller("7"));
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error().message, "the user source `Customers` has more than one row for the caller");
}

TEST(ResolveUserSource, AnOptionalSourceGivesAnEmptyRecordAndTheRequestFactsCarryIt) {
  auto execution = std::make_shared<FakeReadExecution>();
  const auto engine = make_engine(user_source_settings("ID", std::nullopt, false), execution);
  auto resolved = resolve_request_context(engine, as_caller("8"));
  ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
  EXPECT_TRUE(resolved->scope.user_record.empty());
  EXPECT_EQ(resolved->scope.user_types.size(), 2u);

  const auto without_reads = make_engine(user_source_settings("ID", std::nullopt, false));
  EXPECT_EQ(resolve_user_source(without_reads, as_caller("8")).error().status, 501);
}

}  // namespace
}  // namespace vorel::odata
