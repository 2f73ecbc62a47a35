#include <string>

#include <benchmark/benchmark.h>

#include <vorel/odata/query_options.hpp>
#include <vorel/odata/resource_path.hpp>

#include "test_catalog.hpp"

namespace {

using namespace vorel::odata;

void resolve_keyed_navigation(benchmark::State& state) {
  const auto& catalog = testing::test_catalog();
  const std::string path = "/Orders(5)/Lines(OrderId=5,LineNo=2)/Product/Name";
  for (auto _ : state) {
    auto segments = split_path_segments(path);
    auto resolved = parse_resource_path(*segments, catalog);
    benchmark::DoNotOptimize(resolved);
  }
}
BENCHMARK(resolve_keyed_navigation);

void parse_nested_expand(benchmark::State& state) {
  std::string query = "$filter=Name%20eq%20'a'&$top=10&$expand=";
  for (int i = 0; i < state.range(0); ++i) query += (i ? "," : "") + std::string("N") + std::to_string(i) + "($select=a;$top=1)";
  for (auto _ : state) {
    auto options = parse_query_options(query, {.expand_depth = 8});
    benchmark::DoNotOptimize(options);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(parse_nested_expand)->Range(1, 64);

}  // namespace
