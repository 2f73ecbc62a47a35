#include <vorel/sql/check_failures.hpp>
#include <vorel/sql/plan_queries.hpp>

#include <gtest/gtest.h>

#include "lower_fixture.hpp"

namespace {

using vorel::ir::SharedText;
using vorel::ir::Value;
using namespace vorel::sql;
using vorel::sql::testing::Fixture;

struct QueryFixture : Fixture {
  vorel::ir::CheckRule rule(const char* name, std::string_view when, std::vector<std::string_view> params) {
    vorel::ir::CheckRule r;
    r.name = SharedText(name);
    r.when = expr(when);
    for (auto p : params) r.params.push_back({SharedText("v"), expr(p)});
    return r;
  }
};

TEST(CheckAsProjection, ColumnsAndPositions) {
  QueryFixture f;
  auto input = f.scan("People");
  std::vector<vorel::ir::CheckRule> rules = {f.rule("adult", "(ge $Age 18)", {"$Age"}), f.rule("named", "(ne $Name '')", {})};
  auto check = f.add(vorel::ir::CheckNode{f.expr("$Id"), rules, input});
  auto projection = check_as_projection(f.plan, check);
  ASSERT_TRUE(projection) << projection.error().text();
  const auto* project = projection->plan.node(check).get_if<vorel::ir::ProjectNode>();
  ASSERT_NE(project, nullptr);
  std::vector<std::string> names;
  for (const auto& c : project->columns) names.emplace_back(c.name.view());
  EXPECT_EQ(names, (std::vector<std::string>{"c0", "p0_0", "c1", "r"}));
  ASSERT_EQ(projection->rule_columns.size(), 2u);
  EXPECT_EQ(projection->rule_columns[0].condition, 0u);
  EXPECT_EQ(projection->rule_columns[0].params, (std::vector<std::size_t>{1}));
  EXPECT_EQ(projection->rule_columns[1].condition, 2u);
  EXPECT_TRUE(projection->rule_columns[1].params.empty());
  EXPECT_EQ(projection->row_column, std::optional<std::size_t>(3));
  EXPECT_EQ(projection->rules.size(), 2u);
  EXPECT_NE(f.plan.node(check).get_if<vorel::ir::CheckNode>(), nullptr) << "the caller's plan keeps its Check";

  auto without_row = f.add(vorel::ir::CheckNode{std::nullopt, {f.rule("x", "(gt $Age 1)", {})}, f.scan("People")});
  auto plain = check_as_projection(f.plan, without_row);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->row_column.has_value());

  auto not_check = check_as_projection(f.plan, input);
  ASSERT_FALSE(not_check);
  EXPECT_EQ(not_check.error().text(), "internal error: not a Check");
}

TEST(ChecksReadBeyondTargets, OnlyTheGroupsOwnTargetsAreFree) {
  QueryFixture f;
  vorel::ir::UpdateNode update;
  update.target = {SharedText("People"), SharedText("db")};
  update.selector = vorel::ir::WhereSelector{f.expr("(gt $Age 1)")};
  auto update_id = f.add(std::move(update));
  auto own = f.add(vorel::ir::CheckNode{std::nullopt, {f.rule("x", "(gt $Age 1)", {})}, f.scan("People")});
  auto other = f.add(vorel::ir::CheckNode{std::nullopt, {f.rule("y", "(gt $Owner 1)", {})}, f.scan("Pets")});
  const std::vector<GroupMemberNode> own_only = {{&f.plan, update_id}, {&f.plan, own}};
  const std::vector<GroupMemberNode> with_other = {{&f.plan, update_id}, {&f.plan, own}, {&f.plan, other}};
  const std::vector<GroupMemberNode> no_targets = {{&f.plan, own}};
  EXPECT_FALSE(checks_read_beyond_targets(own_only));
  EXPECT_TRUE(checks_read_beyond_targets(with_other));
  EXPECT_TRUE(checks_read_beyond_targets(no_targets));
}

TEST(PlanQueries, TargetsScansAndParameterTypes) {
  QueryFixture f;
  auto read = f.project(f.filter(f.scan("People"), "(gt $Age (param 4 int64))"), {{"Id", "$Id"}});
  auto target = statement_target(f.plan, read);
  EXPECT_EQ(target.kind, StatementTarget::Kind::scan);
  EXPECT_EQ(target.table.view(), "People");
  vorel::ir::DeleteNode del{std::nullopt, {SharedText("Pets"), SharedText("db")}, vorel::ir::WhereSelector{f.expr("true")}};
  auto del_id = f.add(std::move(del));
  EXPECT_EQ(statement_target(f.plan, del_id).kind, StatementTarget::Kind::delete_);
  EXPECT_EQ(statement_target(f.plan, del_id).table.view(), "Pets");

  auto [found, scan] = leftmost_scan(f.plan, read);
  EXPECT_TRUE(found);
  EXPECT_NE(f.plan.node(scan).get_if<vorel::ir::ScanNode>(), nullptr);
  auto values = f.add(vorel::ir::ValuesNode{{}, {}});
  EXPECT_FALSE(leftmost_scan(f.plan, values).first);

  EXPECT_EQ(param_type(f.plan, read, 4), std::optional(vorel::sql::testing::type("int64")));
  EXPECT_EQ(param_type(f.plan, read, 5), std::nullopt);

  const std::vector<vorel::ir::ExprId> literals = {f.expr("1"), f.expr("'a'")};
  EXPECT_EQ(literal_row(f.plan.exprs(), literals), (std::optional<std::vector<Value>>({Value::int64(1), Value::string("a")})));
  const std::vector<vorel::ir::ExprId> mixed = {f.expr("1"), f.expr("(param 1 int64)")};
  EXPECT_EQ(literal_row(f.plan.exprs(), mixed), std::nullopt);
  EXPECT_EQ(literal_row(f.plan.exprs(), {}), (std::optional<std::vector<Value>>(std::vector<Value>{})));
}

TEST(KeyValuesOfWrite, LiteralsParamsOrNothing) {
  const std::vector<SharedText> keys = {SharedText("Id"), SharedText("Age")};
  struct Case {
    std::string filter;
    KeyValues expected;
  };
  const std::vector<Case> cases = {
      {"(and (eq $Age 7) (eq $Id 5))", {std::vector<Value>{Value::int64(5), Value::int64(7)}}},
      {"(and (eq $Id (param 1 int64)) (eq $Age (param 2 int64)))", {std::vector<std::uint32_t>{1, 2}}},
      {"(and (eq $Id (param 1 int64)) (eq $Age 7))", {}},
      {"(and (eq $Id 5) (eq $Age 7) (eq $Name 'open'))", {}},
      {"(and (eq 5 $Id) (eq $Age 7))", {}},
      {"(eq $Id 5)", {}},
  };
  for (const auto& c : cases) {
    QueryFixture f;
    auto read = f.project(f.filter(f.scan("People"), c.filter), {{"Id", "$Id"}});
    auto got = key_values_of_write(f.plan, read, keys);
    EXPECT_EQ(got.values.index(), c.expected.values.index()) << c.filter;
    if (const auto* l = std::get_if<std::vector<Value>>(&got.values)) {
      EXPECT_EQ(*l, std::get<std::vector<Value>>(c.expected.values)) << c.filter;
    }
    if (const auto* p = std::get_if<std::vector<std::uint32_t>>(&got.values)) {
      EXPECT_EQ(*p, std::get<std::vector<std::uint32_t>>(c.expected.values)) << c.filter;
    }
  }
}

TEST(CompleteOutcomes, OneEntryPerMember) {
  auto outcomes = complete_outcomes<int>({1}, vorel::ir::ExecError::Timeout{}, 4);
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(std::get<int>(outcomes[0].outcome), 1);
  EXPECT_EQ(std::get<vorel::ir::ExecError>(outcomes[1].outcome).kind(), vorel::ir::ExecError::Kind::timeout);
  EXPECT_EQ(outcomes[2].outcome.index(), 2u);
  EXPECT_EQ(outcomes[3].outcome.index(), 2u);
  EXPECT_EQ((complete_outcomes<int>({1, 2, 3}, vorel::ir::ExecError::Timeout{}, 2).size()), 2u);
}

}  // namespace
