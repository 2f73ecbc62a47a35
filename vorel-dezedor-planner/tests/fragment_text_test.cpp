#include <vorel/planner/fragment_text.hpp>

#include <string_view>

#include <gtest/gtest.h>

namespace vorel::planner {
namespace {

using namespace vorel::ir;

Fragment scan_fragment(std::string_view backend) {
  Fragment fragment;
  fragment.database = SharedText(backend);
  fragment.root = *fragment.plan.add(ScanNode{SourceRef{SharedText("Orders"), SharedText(backend)}});
  return fragment;
}

TEST(FragmentGraphText, ShowsBackendsBindingsSettingsAndPlans) {
  std::vector<Fragment> fragments;
  Fragment residual;
  residual.database = SharedText("residual");
  const ColumnDecl id{IrType::of(ScalarType::of(ScalarKind::int64)), std::nullopt, SharedText("Id"), 0};
  residual.root = *residual.plan.add(InputNode{{id}, 0});
  residual.bindings.push_back(Binding::rows(0, 2));
  fragments.push_back(std::move(residual));
  Fragment consumer = scan_fragment("main");
  consumer.source_setting = 3;
  consumer.bindings.push_back(Binding::semi_join(0, 2, 4096, {SharedText(std::string_view("\0k0", 3)), SharedText("Line")}));
  fragments.push_back(std::move(consumer));
  fragments.push_back(scan_fragment("lines"));

  EXPECT_EQ(fragment_graph_text(fragments, 0),
            "fragment#0 on residual (root)\n"
            "  input#0 <- fragment#2\n"
            "  Input input#0 (Id int64)\n"
            "fragment#1 on main setting 3\n"
            "  input#0 <- fragment#2 semi-join batch 4096 keys (\\0k0, Line)\n"
            "  Scan Orders@main\n"
            "fragment#2 on lines\n"
            "  Scan Orders@lines\n");
}

TEST(FragmentGraphText, MarksARootThatIsNotANode) {
  std::vector<Fragment> fragments(1);
  fragments[0].database = SharedText("main");
  fragments[0].root = PlanId(4);
  EXPECT_EQ(fragment_graph_text(fragments, 0), "fragment#0 on main (root)\n  <missing plan#4>\n");
}

}  // namespace
}  // namespace vorel::planner
