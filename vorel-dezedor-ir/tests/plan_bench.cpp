#include <benchmark/benchmark.h>

#include <vorel/ir/canon.hpp>
#include <vorel/ir/plan.hpp>

namespace vorel::ir {
namespace {

// A filter whose predicate is an and of comparisons: about three expression nodes each.
PlanId build_filter(Plan& plan, int comparisons) {
  ExprArena& exprs = plan.exprs();
  std::vector<ExprId> conjuncts;
  for (int i = 0; i < comparisons; ++i) {
    const ExprId field = *exprs.add(FieldExpr{FieldRef{{}, {SharedText("P")}}});
    const ExprId literal = *exprs.add(LiteralExpr{Value::int64(i)});
    conjuncts.push_back(*exprs.add(CompareExpr{CompareOp::eq, field, literal, {}}));
  }
  const ExprId predicate = *exprs.add(AndExpr{std::move(conjuncts)});
  const PlanId scan = *plan.add(ScanNode{SourceRef{SharedText("Orders"), SharedText("main")}});
  return *plan.add(FilterNode{scan, predicate});
}

void build_filter_plan(benchmark::State& state) {
  const int comparisons = int(state.range(0)) / 3;
  for (auto _ : state) {
    Plan plan;
    benchmark::DoNotOptimize(build_filter(plan, comparisons));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(build_filter_plan)->Arg(1000);

void walk_subtree(benchmark::State& state) {
  Plan plan;
  PlanId top = build_filter(plan, int(state.range(0)) / 3);
  for (int i = 0; i < 50; ++i) top = *plan.add(CountNode{top, CountMode::exact});
  for (auto _ : state) benchmark::DoNotOptimize(plan.subtree_ids(top));
}
BENCHMARK(walk_subtree)->Arg(1000);

void copy_subtree(benchmark::State& state) {
  Plan plan;
  const PlanId root = build_filter(plan, int(state.range(0)) / 3);
  for (auto _ : state) {
    state.PauseTiming();
    Plan copy = plan;
    state.ResumeTiming();
    benchmark::DoNotOptimize(copy.copy_subtree(root));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(copy_subtree)->Arg(1000);

void shape_hash_of_filter(benchmark::State& state) {
  Plan plan;
  const PlanId root = build_filter(plan, int(state.range(0)) / 3);
  for (auto _ : state) benchmark::DoNotOptimize(fingerprint::shape_hash(plan, root));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(shape_hash_of_filter)->Arg(30)->Arg(1000);

}  // namespace
}  // namespace vorel::ir
