// Parses realistic option texts into a fresh arena; reports the time per option.
#include <benchmark/benchmark.h>

#include <vorel/odata_query/parse.hpp>

namespace {

using vorel::odata_query::QueryOptionKind;

struct Option {
  const char* text;
  QueryOptionKind kind;
};

constexpr Option corpus[] = {
    {"Price gt 5 and Category/Name eq 'Books' and not Discontinued", QueryOptionKind::filter},
    {"contains(Name,'abc') or startswith(Code,'X-') and Stock ge 10", QueryOptionKind::filter},
    {"Orders/any(o: o/Total gt 100 and o/Status in ('open', 'held'))", QueryOptionKind::filter},
    {"Born ge 1990-01-01 and Updated lt 2024-05-01T10:00:00Z and Id ne null", QueryOptionKind::filter},
    {"Name%20eq%20'O''Hara'%20and%20Age%20add%201%20gt%2030", QueryOptionKind::filter},
    {"Orders/$count($filter=Amount gt 10) ge 2 or Tags/any()", QueryOptionKind::filter},
    {"Name desc,Age,Address/City asc", QueryOptionKind::order_by},
    {"filter(Price gt 5)/groupby((Country, Region), aggregate(Amount with sum as Total, $count as N))",
     QueryOptionKind::apply},
    {"Price mul Qty as Total, concat(First, Last) as FullName", QueryOptionKind::compute},
};

void parse_option_corpus(benchmark::State& state) {
  const vorel::odata_query::ParseLimits limits;
  for (auto _ : state) {
    for (const auto& option : corpus) {
      vorel::ir::ExprArena arena;
      auto parsed = vorel::odata_query::parse_query_option(arena, option.text, limits, option.kind);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(std::size(corpus)));
}
BENCHMARK(parse_option_corpus);

}  // namespace
