#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <vorel/ir/fingerprint.hpp>
#include <vorel/ir/plan.hpp>

// Counts heap allocations, so that the benchmarks can show what a walk allocates.
namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vorel::ir {
namespace {

ExprId add(Plan& plan, ExprNode node) { return *plan.exprs().add(std::move(node)); }
ExprId field(Plan& plan, std::string_view name) { return add(plan, FieldExpr{FieldRef{{}, {SharedText(name)}}}); }

// $filter=Price gt 10 and contains(Name,'x') and Status in ('a','b') &$orderby=Name &$select=ID,Name &$top=20
PlanId build_read_plan(Plan& plan) {
  const ExprId price = add(plan, CompareExpr{CompareOp::gt, field(plan, "Price"), add(plan, LiteralExpr{Value::int64(10)}), {}});
  const ExprId name = add(plan, CallExpr{Function::contains, {field(plan, "Name"), add(plan, LiteralExpr{Value::string("x")})}, {}});
  const ExprId status = add(plan, InExpr{field(plan, "Status"),
                                         InList{{add(plan, LiteralExpr{Value::string("a")}), add(plan, LiteralExpr{Value::string("b")})}}, {}});
  PlanId top = *plan.add(ScanNode{SourceRef{SharedText("Orders"), SharedText("main")}});
  top = *plan.add(FilterNode{top, add(plan, AndExpr{{price, name, status}})});
  top = *plan.add(SortNode{{SortKey{{}, field(plan, "Name"), SortDirection::asc, NullsOrder::first}}, top});
  top = *plan.add(PageNode{OffsetPaging{add(plan, LiteralExpr{Value::int64(0)}), add(plan, LiteralExpr{Value::int64(20)})}, top});
  return *plan.add(ProjectNode{{NamedExpr{SharedText("ID"), field(plan, "ID")}, NamedExpr{SharedText("Name"), field(plan, "Name")}}, top});
}

// A filter whose predicate is an and of comparisons: about three expression nodes each.
PlanId build_filter(Plan& plan, int comparisons) {
  std::vector<ExprId> conjuncts;
  for (int i = 0; i < comparisons; ++i) {
    conjuncts.push_back(add(plan, CompareExpr{CompareOp::eq, field(plan, "P"), add(plan, LiteralExpr{Value::int64(i)}), {}}));
  }
  const PlanId scan = *plan.add(ScanNode{SourceRef{SharedText("Orders"), SharedText("main")}});
  return *plan.add(FilterNode{scan, add(plan, AndExpr{std::move(conjuncts)})});
}

void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocations_per_walk"] =
      double(allocations.load(std::memory_order_relaxed) - before) / double(state.iterations());
}

void fingerprint_read_plan(benchmark::State& state) {
  Plan plan;
  const PlanId root = build_read_plan(plan);
  const std::size_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) benchmark::DoNotOptimize(fingerprint::of_plan(plan, root));
  report_allocations(state, before);
}
BENCHMARK(fingerprint_read_plan);

void fingerprint_filter(benchmark::State& state) {
  Plan plan;
  const PlanId root = build_filter(plan, int(state.range(0)) / 3);
  const std::size_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) benchmark::DoNotOptimize(fingerprint::of_plan(plan, root));
  report_allocations(state, before);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(fingerprint_filter)->Arg(30)->Arg(1000);

}  // namespace
}  // namespace vorel::ir
