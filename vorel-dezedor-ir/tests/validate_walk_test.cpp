#include <vorel/ir/validate.hpp>

#include <gtest/gtest.h>

#include "validate_fixture.hpp"

namespace vorel::ir {
namespace {

using testing::PlanBuilder;
using testing::validation_errors;
using Errors = std::vector<std::string>;

TEST(ValidateWalk, RootOutsideThePlanIsTheOnlyError) {
  PlanBuilder b;
  b.scan("Nope");  // would be an unknown set, but no rule runs
  EXPECT_EQ(validation_errors(b.plan, PlanId(1)), Errors{"plan#1: plan#1 does not exist"});
}

TEST(ValidateWalk, WritesStandOnlyWhereWritesMay) {
  PlanBuilder b;
  const PlanId values = b.add(ValuesNode{{testing::column("Id", ScalarKind::int64)}, {{b.e("1")}}});
  const PlanId insert = b.add(InsertNode{testing::set_ref("Orders"), {}, values, Returning::nothing});
  const PlanId filter = b.filter(insert, "true");
  EXPECT_EQ(validation_errors(b.plan, filter),
            Errors{"plan#1: a write cannot appear here (only at the root, as a batch operation, nested insert or DMI default plan)"});
  EXPECT_EQ(validation_errors(b.plan, insert), Errors{"ok"});

  PlanBuilder batch;
  const PlanId source = batch.add(ValuesNode{{testing::column("Id", ScalarKind::int64)}, {{batch.e("1")}}});
  const PlanId op = batch.add(InsertNode{testing::set_ref("Orders"), {}, source, Returning::nothing});
  const PlanId root = batch.add(BatchNode{{op}, {}, {}, OnError::stop});
  EXPECT_EQ(validation_errors(batch.plan, root), Errors{"ok"});
}

TEST(ValidateWalk, EachParameterHasOneType) {
  struct Case { const char* predicate; Errors expected; };
  const Case cases[] = {
      {"(and (eq $Id (param 0 int64)) (eq $Qty (param 0 int64)))", {"ok"}},
      {"(and (eq $Id (param 0 int64)) (eq {codepoint} $Name (param 0 string)))",
       {"plan#1: param#0 is used with types int64 and string"}},
      {"(and (eq $Id (param 0 int64)) (eq {codepoint} $Name (param 0 string)) (eq {codepoint} $Name (param 0 string)))",
       {"plan#1: param#0 is used with types int64 and string", "plan#1: param#0 is used with types int64 and string"}},
      {"(and (eq $Id (param 0 int64)) (eq $Qty (param 1 int64)))", {"ok"}},
  };
  for (const Case& c : cases) {
    PlanBuilder b;
    const PlanId root = b.filter(b.scan(), c.predicate);
    EXPECT_EQ(validation_errors(b.plan, root), c.expected) << c.predicate;
  }
}

TEST(ValidateWalk, ParameterTypesSpanSubPlans) {
  PlanBuilder b;
  const PlanId inner = b.filter(b.scan("Lines"), "(eq $Qty (param 3 string))");
  const PlanId root = b.filter(b.scan(), "(and (eq $Id (param 3 int64)) (exists plan#1))");
  ASSERT_EQ(inner, PlanId(1));
  // Uses are taken in expression id order: the sub-plan's expressions were read first.
  EXPECT_EQ(validation_errors(b.plan, root),
            (Errors{"plan#1: filter: cannot compare int64 with string (0..26)", "plan#3: param#3 is used with types string and int64"}));
}

TEST(ValidateWalk, AnExpansionIdIsClaimedOnce) {
  PlanBuilder b;
  auto expand = [&](PlanId input, std::string_view name, std::uint32_t slot) {
    Navigation navigation{SharedText(name), testing::set_ref("Lines"), {KeyPair{SharedText("Id"), SharedText("OrderId"), {}}},
                          Cardinality::many};
    return b.add(ExpandNode{navigation, SharedText(name), input, b.scan("Lines"), slot});
  };
  const PlanId first = expand(b.scan(), "A", 4);
  const PlanId second = expand(first, "B", 4);
  // The walk meets the outer Expand (the root) first, so the inner one is the later claim.
  EXPECT_EQ(validation_errors(b.plan, second), Errors{"plan#2: expand#4 is used by more than one `Expand`"});
  const PlanId third = expand(b.scan(), "C", 5);
  EXPECT_EQ(validation_errors(b.plan, third), Errors{"ok"});
}

TEST(ValidateWalk, AValidPlanHasColumnsForEveryNode) {
  PlanBuilder b;
  const PlanId lines = b.scan("Lines");
  const PlanId root = b.project(b.filter(b.scan(), "(exists plan#0 (on Id OrderId))"), {{"Key", "$Id"}, {"Label", "$Name"}});
  testing::TestSchema schema;
  auto result = validate::plan(b.plan, root, schema, PlanLimits{});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->size(), 4u);
  ASSERT_TRUE(result->contains(lines));
  EXPECT_EQ(result->at(lines)->size(), 3u);
  const auto& out = *result->at(root);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (OutputColumn{SharedText("Key"), testing::scalar(ScalarKind::int64), false}));
  EXPECT_EQ(out[1], (OutputColumn{SharedText("Label"), testing::scalar(ScalarKind::string), true}));
  // Filter passes its input's list on unchanged.
  EXPECT_EQ(result->at(PlanId(2)), result->at(PlanId(1)));
}

}  // namespace
}  // namespace vorel::ir
