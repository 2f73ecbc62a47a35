#include <vorel/rules/rule_declarations.hpp>

#include <gtest/gtest.h>

namespace vorel::rules {
namespace {

TEST(RuleDeclarations, CopiesRulesAndValidatorsAsValues) {
  RuleDeclarations declarations;
  declarations.rules.push_back(new_rule("r", "Order", RuleHost{RuleHost::Entity{}}, RuleKind::of(RuleKind::Tag::constraint),
                                        Cond{Cond::UserId{}}));
  declarations.validators.push_back(Validator{SharedText("Order"), SharedText("amount"), SharedText("v"),
                                              ValidatorKind{ValidatorKind::Length{1u, std::nullopt}}, std::nullopt, {}, true});
  RuleDeclarations copy = declarations;
  copy.validators[0].stop_on_error = false;
  EXPECT_TRUE(declarations.validators[0].stop_on_error);
  EXPECT_EQ(copy.rules[0].condition, declarations.rules[0].condition);
  EXPECT_NE(copy.validators[0], declarations.validators[0]);
}

}  // namespace
}  // namespace vorel::rules
