#include <vorel/metadata/access_explanations.hpp>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

using catalog::AccessExpr;
using catalog::AccessOperation;
using catalog::AccessSubject;

AccessExpr reads(std::string name) {
  return AccessExpr{AccessExpr::Test{AccessSubject{AccessSubject::Kind::context_value, std::move(name)}, catalog::AccessOp::eq,
                                     ir::Value::string("x")}};
}

rules::Rule rule_reading(std::string_view id, rules::RuleHost host, rules::RuleKind kind, std::string name) {
  return rules::new_rule(id, "Orders", std::move(host), kind,
                         rules::make_compare(rules::CompareOp::eq, rules::Cond{rules::Cond::Context{std::move(name)}},
                                             rules::make_const(ir::Value::string("x"))));
}

std::string warning(std::string_view value, std::string_view check, std::string_view outcome) {
  return fmt::format(
      "Context value `{0}` has no authorising rule, but {1}. {2} by sending a different `{0}`. Add an authorising rule "
      "for `{0}`, or stop using it for security.",
      value, check, outcome);
}

const std::vector<ContextValueDeclaration> values = {{"tenant", false}, {"region", true}, {"tenant", true}};

TEST(ExplainAccess, WarnsForEveryCheckThatReadsAnUncheckedValue) {
  catalog::SetAccessPolicy policy;
  policy.requirements.emplace_back(AccessOperation::update, AccessExpr{AccessExpr::AllOf{{reads("tenant"), reads("region")}}});
  policy.binding_grants.push_back(catalog::BindingGrant{.requirement = AccessExpr::negate(reads("tenant")),
                                                        .roles = {},
                                                        .operation_id = ir::SharedText(std::string_view("approve")),
                                                        .operation = AccessOperation::update});
  policy.fields["price"].insert_requirement = reads("tenant");
  policy.fields["price"].read_requirement = reads("undeclared");
  const std::vector<SetSecurityView> sets = {SetSecurityView{
      .set = "Orders",
      .row_restrictions = {{std::nullopt, OperationType::fetch, "tenant_id eq context.tenant"},
                           {"mine", OperationType::fetch, "owner eq context.tenant and tenant eq context.tenant"}},
      .policy = &policy}};
  const std::vector<rules::Rule> compiled = {
      rule_reading("r1", rules::RuleHost{rules::RuleHost::Property{ir::SharedText(std::string_view("price"))}},
                   rules::RuleKind::of(rules::RuleKind::Tag::viewable_when), "tenant"),
      rule_reading("r2", rules::RuleHost{rules::RuleHost::EntitySet{}},
                   rules::RuleKind::requires_when(rules::RuleOperation::delete_), "tenant"),
      rule_reading("r3", rules::RuleHost{rules::RuleHost::Entity{}}, rules::RuleKind::of(rules::RuleKind::Tag::viewable_when),
                   "tenant"),
      rule_reading("r4", rules::RuleHost{rules::RuleHost::Entity{}}, rules::RuleKind::of(rules::RuleKind::Tag::visible_when),
                   "tenant"),
  };
  std::vector<std::string> expected = {
      warning("tenant", "the row restriction on `Orders` (operation binding `mine`) filters on it",
              "Any caller can reach any `tenant`'s rows of `Orders`"),
      warning("tenant", "the row restriction on `Orders` (its fetch binding) filters on it",
              "Any caller can reach any `tenant`'s rows of `Orders`"),
      warning("tenant", "the `requires` check on updating `Orders` reads it", "Any caller can pass that check"),
      warning("tenant", "the `requires` check of the operation binding `approve` of `Orders` reads it",
              "Any caller can pass that check"),
      warning("tenant", "the field-level `insert` check on `Orders.price` reads it", "Any caller can pass that check"),
      warning("tenant", "the visibility rule on `Orders.price` (rule `r1`) reads it", "Any caller can see `price` on any record"),
      warning("tenant", "the gate on deleting from `Orders` (rule `r2`) reads it", "Any caller can pass that gate"),
      warning("tenant", "the security rule `r3` on `Orders` reads it", "Any caller can satisfy that rule"),
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(explain_access(sets, compiled, values), expected);
}

TEST(ExplainAccess, AnUnrestrictedPolicyIsNotExaminedButRowRestrictionsAre) {
  catalog::SetAccessPolicy open;
  const std::vector<SetSecurityView> sets = {
      SetSecurityView{.set = "Log", .row_restrictions = {{std::nullopt, OperationType::remove, "t eq context.tenant"}},
                      .policy = &open}};
  EXPECT_EQ(explain_access(sets, {}, values),
            (std::vector<std::string>{warning("tenant", "the row restriction on `Log` (its remove binding) filters on it",
                                              "Any caller can reach any `tenant`'s rows of `Log`")}));
  const std::vector<ContextValueDeclaration> checked = {{"tenant", true}};
  EXPECT_TRUE(explain_access(sets, {}, checked).empty());
  EXPECT_TRUE(explain_access(sets, {}, {}).empty());
}

TEST(BindingRowRestrictions, NameTheContextValuesBehindEachAlias) {
  auto operation = [](std::string_view name, OperationType type, std::string condition,
                      std::vector<ContextParameter> parameters) {
    ModelOperation op;
    op.name = ir::SharedText(name);
    op.kind = OperationKind::of(type);
    op.condition = std::move(condition);
    op.context_parameters = std::move(parameters);
    return op;
  };
  const auto text = catalog::EdmType::of(catalog::EdmKind::string);
  SourceBindings bindings;
  // Eleven aliases, so that `@vorel_context_1` is a prefix of `@vorel_context_10`.
  std::vector<ContextParameter> many;
  std::string condition;
  for (int i = 0; i <= 10; ++i) {
    many.push_back({fmt::format("vorel_context_{}", i), fmt::format("v{}", i), text, "f"});
    condition += fmt::format("{}f eq @vorel_context_{}", i == 0 ? "" : " and ", i);
  }
  bindings.named_bindings.push_back(operation("mine", OperationType::fetch, condition, many));
  bindings.named_bindings.push_back(operation("plain", OperationType::fetch, "f eq 'x'", {}));
  bindings.default_bindings.push_back(operation("update", OperationType::update,
                                                "owner eq @vorel_context_0 or @other or note eq 'it''s @vorel_context_0'",
                                                {{"vorel_context_0", "tenant", text, "owner"}}));
  const std::vector<BindingRowRestriction> restrictions = binding_row_restrictions(bindings);
  ASSERT_EQ(restrictions.size(), 2u);
  EXPECT_EQ(restrictions[0].operation_id, "mine");
  EXPECT_EQ(restrictions[0].restriction,
            "f eq context.v0 and f eq context.v1 and f eq context.v2 and f eq context.v3 and f eq context.v4 and "
            "f eq context.v5 and f eq context.v6 and f eq context.v7 and f eq context.v8 and f eq context.v9 and "
            "f eq context.v10");
  EXPECT_EQ(restrictions[1].operation_id, std::nullopt);
  EXPECT_EQ(restrictions[1].operation_type, OperationType::update);
  EXPECT_EQ(restrictions[1].restriction, "owner eq context.tenant or @other or note eq 'it''s @vorel_context_0'");
}

}  // namespace
}  // namespace vorel::metadata
