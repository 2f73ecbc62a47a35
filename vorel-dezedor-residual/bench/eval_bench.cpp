// The cost per row of evaluating filters over in-memory tables, and of the pattern matchers.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <vorel/residual/mem_store.hpp>
#include <vorel/residual/pattern.hpp>
#include <vorel/residual/regex.hpp>
#include <vorel/residual/request.hpp>
#include <vorel/residual/run.hpp>

namespace {

using vorel::ir::Value;
namespace ir = vorel::ir;
namespace residual = vorel::residual;

const ir::SourceRef products{ir::SharedText("Products"), ir::SharedText("demo")};

residual::MemStore product_store(std::int64_t count) {
  residual::MemStore store;
  const ir::Collation ci{{ir::CollationName::Kind::codepoint, {}}, ir::CaseMode::insensitive};
  residual::MemTable table({{ir::SharedText("Id"), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64)), std::nullopt, false},
                            {ir::SharedText("Name"), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)), ci, false},
                            {ir::SharedText("Price"), ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::decimal)), std::nullopt, false}},
                           {ir::SharedText("Id")});
  std::vector<residual::Row> rows;
  for (std::int64_t n = 0; n < count; ++n) {
    rows.push_back({Value::int64(n), Value::string(fmt::format("Product {:05}", n)),
                    Value::decimal(ir::Decimal{ir::UInt128((n * 7919) % 10000), 2, false})});
  }
  store.put_table(products, *residual::MemTable::load_rows(std::move(table), rows));
  return store;
}

ir::ExprId field(ir::Plan& plan, std::string_view name) {
  return *plan.exprs().add(ir::FieldExpr{ir::FieldRef{std::nullopt, {ir::SharedText(name)}}});
}

// Price gt 50.00 and contains(Name, '7') under a case-insensitive collation, over a Scan.
void filter_scan(benchmark::State& state) {
  const auto store = product_store(state.range(0));
  const ir::Collation ci{{ir::CollationName::Kind::codepoint, {}}, ir::CaseMode::insensitive};
  ir::Plan plan;
  const ir::PlanId scan = *plan.add(ir::ScanNode{products});
  const ir::ExprId price = *plan.exprs().add(ir::CompareExpr{
      ir::CompareOp::gt, field(plan, "Price"), *plan.exprs().add(ir::LiteralExpr{Value::decimal({5000, 2, false})}),
      std::nullopt});
  const ir::ExprId name = *plan.exprs().add(ir::CallExpr{
      ir::Function::contains, {field(plan, "Name"), *plan.exprs().add(ir::LiteralExpr{Value::string("7")})}, ci});
  const ir::PlanId filter = *plan.add(ir::FilterNode{scan, *plan.exprs().add(ir::AndExpr{{price, name}})});
  std::int64_t kept = 0;
  for (auto _ : state) {
    auto stream = store.run(plan, filter, residual::ResidualRequest{});
    while (auto item = (*stream)->next()) {
      if (std::holds_alternative<residual::Row>(*item)) ++kept;
    }
  }
  benchmark::DoNotOptimize(kept);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(filter_scan)->Arg(100000)->Unit(benchmark::kMillisecond);

void like_match(benchmark::State& state) {
  std::int64_t matched = 0;
  for (auto _ : state) matched += residual::like_matches(1, "The Quick Brown Fox Jumps", "%quick%fox%") ? 1 : 0;
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(like_match);

void regex_match(benchmark::State& state) {
  const auto regex = *residual::translate_regex("qu[a-z]+k\\s+br", ir::RegexSyntax::pcre, ir::CaseMode::insensitive);
  std::int64_t matched = 0;
  for (auto _ : state) matched += residual::regex_matches(regex, "The Quick Brown Fox Jumps") ? 1 : 0;
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(regex_match);

}  // namespace
