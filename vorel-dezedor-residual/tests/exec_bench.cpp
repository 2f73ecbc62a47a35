// Throughput of the residual operators over in-memory rows.
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include <vorel/ir/ir_text.hpp>
#include <vorel/ir/plan.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/operator.hpp>
#include <vorel/residual/program.hpp>
#include <vorel/residual/request.hpp>
#include <vorel/residual/row_provider.hpp>

namespace vorel::residual {
namespace {

class BenchProvider final : public RowProvider {
 public:
  void add(std::string set, std::vector<ir::ColumnDecl> columns, std::vector<Row> rows) {
    sets_[set] = {std::move(columns), std::make_shared<const RowList>(std::move(rows))};
  }
  // Keeps the rows packed, as the in-memory tables hold them.
  void add_packed(std::string set, std::vector<ir::ColumnDecl> columns, const std::vector<Row>& rows) {
    std::vector<PackedRow> packed;
    packed.reserve(rows.size());
    for (const Row& row : rows) packed.push_back(PackedRow::pack(row));
    sets_[set] = {std::move(columns), std::make_shared<const RowList>(std::move(packed))};
  }
  std::optional<ir::SetColumns> entity_set(const ir::SourceRef& ref) override {
    const auto found = sets_.find(std::string(ref.set.view()));
    if (found == sets_.end()) return std::nullopt;
    return ir::SetColumns{found->second.first, {}};
  }
  Result<ScanRows> scan_rows(const ir::SourceRef& ref) override {
    return ScanRows{sets_.at(std::string(ref.set.view())).second, false};
  }

 private:
  std::map<std::string, std::pair<std::vector<ir::ColumnDecl>, SharedRows>> sets_;
};

ir::ColumnDecl column(std::string_view name, std::string_view type) {
  return ir::ColumnDecl{*ir::text::parse_type(type), std::nullopt, ir::SharedText(name)};
}

struct BenchPlan {
  ir::Plan plan;
  std::shared_ptr<BenchProvider> provider = std::make_shared<BenchProvider>();

  ir::ExprId expr(std::string_view text) { return *ir::text::parse_values(plan.exprs(), text); }
  ir::PlanId add(ir::PlanNode node) { return *plan.add(std::move(node)); }
  ir::PlanId scan(std::string_view set) { return add(ir::ScanNode{ir::SourceRef{ir::SharedText(set), ir::SharedText("mem")}}); }

  // Runs the plan to its end and answers the number of rows it produced.
  std::size_t run(const SharedProgram& program, ir::PlanId root) {
    ResidualRequest request;
    request.limits.residual_rows = 1u << 30;
    auto ctx = context_from_request(provider, request);
    auto op = build_operator(program, root, {}, *ctx);
    if (!op) throw std::runtime_error(op.error().text());
    std::size_t rows = 0;
    for (;;) {
      auto next = (*op)->next(*ctx);
      if (!next) throw std::runtime_error(next.error().text());
      if (!*next) return rows;
      ++rows;
    }
  }
  SharedProgram compile(ir::PlanId root) {
    auto program = compile_program_2(plan, root, *provider, ir::PlanLimits{});
    if (!program) throw std::runtime_error(program.error().text());
    return std::make_shared<const ResidualProgram>(std::move(*program));
  }
};

std::vector<Row> numbered_rows(std::size_t count, std::uint64_t modulus) {
  std::vector<Row> rows;
  rows.reserve(count);
  std::uint64_t x = 88172645463325252ULL;
  for (std::size_t i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    rows.push_back({ir::Value::int64(std::int64_t(i)), ir::Value::int64(std::int64_t(x % modulus)),
                    ir::Value::string("name" + std::to_string(x % 1000))});
  }
  return rows;
}

void filter_sort_top_n(benchmark::State& state) {
  const std::size_t count = std::size_t(state.range(0));
  BenchPlan b;
  b.provider->add("T", {column("id", "int64"), column("v", "int64"), column("s", "string")}, numbered_rows(count, 1000000));
  const auto scan = b.scan("T");
  const auto filter = b.add(ir::FilterNode{scan, b.expr("(gt $v 500000)")});
  const auto sort = b.add(ir::SortNode{{ir::SortKey{std::nullopt, b.expr("$v"), ir::SortDirection::desc, ir::NullsOrder::last}}, filter});
  const auto page = b.add(ir::PageNode{ir::OffsetPaging{b.expr("0"), b.expr("10")}, sort});
  const auto program = b.compile(page);
  for (auto _ : state) benchmark::DoNotOptimize(b.run(program, page));
  state.SetItemsProcessed(state.iterations() * std::int64_t(count));
}
BENCHMARK(filter_sort_top_n)->Arg(1000000)->Unit(benchmark::kMillisecond);

void packed_filter(benchmark::State& state) {
  const std::size_t count = std::size_t(state.range(0));
  BenchPlan b;
  b.provider->add_packed("T", {column("id", "int64"), column("v", "int64"), column("s", "string")},
                         numbered_rows(count, 1000000));
  const auto scan = b.scan("T");
  const auto filter = b.add(ir::FilterNode{scan, b.expr("(gt $v 500000)")});
  const auto program = b.compile(filter);
  for (auto _ : state) benchmark::DoNotOptimize(b.run(program, filter));
  state.SetItemsProcessed(state.iterations() * std::int64_t(count));
}
BENCHMARK(packed_filter)->Arg(1000000)->Unit(benchmark::kMillisecond);

void full_sort(benchmark::State& state) {
  const std::size_t count = std::size_t(state.range(0));
  BenchPlan b;
  b.provider->add("T", {column("id", "int64"), column("v", "int64"), column("s", "string")}, numbered_rows(count, 1000000));
  const auto scan = b.scan("T");
  const auto sort = b.add(ir::SortNode{{ir::SortKey{std::nullopt, b.expr("$v"), ir::SortDirection::asc, ir::NullsOrder::first}}, scan});
  const auto program = b.compile(sort);
  for (auto _ : state) benchmark::DoNotOptimize(b.run(program, sort));
  state.SetItemsProcessed(state.iterations() * std::int64_t(count));
}
BENCHMARK(full_sort)->Arg(1000000)->Unit(benchmark::kMillisecond);

void hash_join(benchmark::State& state) {
  const std::size_t build = std::size_t(state.range(0)), probe = std::size_t(state.range(1));
  BenchPlan b;
  b.provider->add("Build", {column("id", "int64"), column("v", "int64"), column("s", "string")}, numbered_rows(build, 1000));
  b.provider->add("Probe", {column("id", "int64"), column("v", "int64"), column("s", "string")},
                  numbered_rows(probe, std::uint64_t(build)));
  const auto outer = b.scan("Probe");
  const auto inner = b.scan("Build");
  const auto join = b.add(ir::JoinNode{ir::SharedText("p"), ir::SharedText("b"), outer, inner, b.expr("(eq $p/v $b/id)"),
                                       ir::JoinKind::inner});
  const auto program = b.compile(join);
  for (auto _ : state) benchmark::DoNotOptimize(b.run(program, join));
  state.SetItemsProcessed(state.iterations() * std::int64_t(build + probe));
}
BENCHMARK(hash_join)->Args({100000, 1000000})->Unit(benchmark::kMillisecond);

void group_by(benchmark::State& state) {
  const std::size_t count = std::size_t(state.range(0));
  BenchPlan b;
  b.provider->add("T", {column("id", "int64"), column("v", "int64"), column("s", "string")}, numbered_rows(count, 1000));
  const auto scan = b.scan("T");
  ir::Measure rows;
  rows.func.kind = ir::MeasureFn::Kind::count;
  rows.name = ir::SharedText("n");
  ir::Measure sum;
  sum.func.kind = ir::MeasureFn::Kind::sum;
  sum.arg = b.expr("$id");
  sum.name = ir::SharedText("total");
  const auto aggregate = b.add(ir::AggregateNode{{ir::KeyExpr{std::nullopt, ir::SharedText("v"), b.expr("$v")}}, {rows, sum}, scan});
  const auto program = b.compile(aggregate);
  for (auto _ : state) benchmark::DoNotOptimize(b.run(program, aggregate));
  state.SetItemsProcessed(state.iterations() * std::int64_t(count));
}
BENCHMARK(group_by)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorel::residual
