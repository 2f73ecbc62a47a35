#include <vorel/sql/check_failures.hpp>

#include <gtest/gtest.h>

namespace {

using vorel::ir::SharedText;
using vorel::ir::Value;
using namespace vorel::sql;

vorel::ir::CheckRule rule(const char* name, std::vector<const char*> params = {}) {
  vorel::ir::CheckRule r;
  r.name = SharedText(name);
  r.code = SharedText(std::string(name) + "_code");
  for (const char* p : params) r.params.push_back({SharedText(p), vorel::ir::ExprId{}});
  return r;
}

TEST(CollectCheckFailures, OrderAndValues) {
  auto positive = rule("positive", {"value"});
  auto named = rule("named");
  CheckProjection projection;
  projection.row_column = 0;
  projection.rule_columns = {{1, {2}}, {3, {}}};
  projection.rules = {positive, named};
  const std::vector<std::vector<Value>> rows = {
      {Value::int64(7), Value::boolean(false), Value::int64(-1), Value::boolean(true)},
      {Value::int64(3), Value::boolean(true), Value::int64(4), Value()},                 // null fails
      {Value(), Value::boolean(false), Value::int64(0), Value::boolean(false)},         // unnumbered, both fail
      {Value::int64(5), Value::boolean(true)},                                          // second condition missing
  };
  auto failure = collect_check_failures(projection, rows);
  ASSERT_TRUE(failure);
  std::vector<std::pair<std::optional<std::int64_t>, std::string>> got;
  for (const auto& d : failure->details) got.emplace_back(d.row, std::string(d.rule.view()));
  const std::vector<std::pair<std::optional<std::int64_t>, std::string>> expected = {
      {std::nullopt, "positive"}, {std::nullopt, "named"}, {3, "named"}, {5, "named"}, {7, "positive"}};
  EXPECT_EQ(got, expected);
  ASSERT_EQ(failure->details.back().params.size(), 1u);
  EXPECT_EQ(failure->details.back().params[0].first.view(), "value");
  EXPECT_EQ(failure->details.back().params[0].second, Value::int64(-1));
  EXPECT_EQ(failure->details.back().code.view(), "positive_code");
}

TEST(CollectCheckFailures, NothingWhenEveryConditionHolds) {
  auto r = rule("r", {"p"});
  CheckProjection projection;
  projection.rule_columns = {{0, {5}}};
  projection.rules = {r};
  const std::vector<std::vector<Value>> held = {{Value::boolean(true)}, {Value::boolean(true)}};
  EXPECT_FALSE(collect_check_failures(projection, held));
  EXPECT_FALSE(collect_check_failures(projection, {}));
  const std::vector<std::vector<Value>> short_row = {{Value::boolean(false)}};
  auto failure = collect_check_failures(projection, short_row);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->details[0].params[0].second, Value()) << "a parameter past the row is null";
  EXPECT_FALSE(failure->details[0].row.has_value());
}

}  // namespace
