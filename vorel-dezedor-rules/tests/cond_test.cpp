#include <vorel/rules/cond.hpp>

#include <gtest/gtest.h>

namespace vorel::rules {
namespace {

Cond context(std::string name) { return Cond{Cond::Context{std::move(name)}}; }
Cond path(std::string_view prop) { return Cond{Cond::Path{{}, SharedText(prop), RecordRef::own()}}; }

TEST(Cond, CopyIsDeepAndSharesNames) {
  Cond original = make_compare(CompareOp::eq, path("owner"), Cond{Cond::UserId{}});
  Cond copy = original;
  EXPECT_EQ(copy, original);
  const auto* original_compare = original.get_if<Cond::Compare>();
  const auto* copy_compare = copy.get_if<Cond::Compare>();
  ASSERT_NE(copy_compare, nullptr);
  EXPECT_NE(&*copy_compare->lhs, &*original_compare->lhs);
  EXPECT_TRUE(copy_compare->lhs->get_if<Cond::Path>()->prop.shares_with(original_compare->lhs->get_if<Cond::Path>()->prop));

  std::get<Cond::Compare>(copy.node).op = CompareOp::ne;
  EXPECT_NE(copy, original);
}

TEST(Cond, MakeNotOwnsItsOperand) {
  const Cond node = make_not(make_const(ir::Value::boolean(true)));
  const auto* negation = node.get_if<Cond::Not>();
  ASSERT_NE(negation, nullptr);
  EXPECT_EQ(*negation->operand, make_const(ir::Value::boolean(true)));
}

TEST(CollectContextNames, KeepsFirstAppearanceOrderAndSkipsKnownNames) {
  std::vector<Cond> members;
  members.push_back(make_compare(CompareOp::eq, context("a"), path("x")));
  members.push_back(Cond{Cond::Func{BuiltinFn::contains, {context("b"), context("a")}}});
  members.push_back(Cond{Cond::Quantifier{false, {RelationStep::children(SharedText("L"), SharedText("o"))},
                                          Box<Cond>(make_not(context("c"))), RecordRef::own()}});
  const Cond tree{Cond::And{std::move(members)}};

  std::vector<std::string> names;
  collect_context_names(tree, names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

  std::vector<std::string> seeded{"b", "z"};
  collect_context_names(tree, seeded);
  EXPECT_EQ(seeded, (std::vector<std::string>{"b", "z", "a", "c"}));
}

TEST(CollectContextNames, WalksCaseAggregateFilterAndInList) {
  const Cond tree{Cond::Case{
      Box<Cond>(context("cond")), Box<Cond>(Cond{Cond::In{Box<Cond>(context("needle")), {context("item")}}}),
      Box<Cond>(Cond{Cond::Aggregate{AggFn::count, {RelationStep::children(SharedText("L"), SharedText("o"))},
                                     std::nullopt, Box<Cond>(context("filter")), RecordRef::own()}})}};
  std::vector<std::string> names;
  collect_context_names(tree, names);
  EXPECT_EQ(names, (std::vector<std::string>{"cond", "needle", "item", "filter"}));
}

}  // namespace
}  // namespace vorel::rules
