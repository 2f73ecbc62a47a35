// The engine's own cost of one read, prepared afresh (capacity 0) or from a kept prepared read:
// keyed reads with a different key each time and a filtered page.
#include <string>

#include <benchmark/benchmark.h>

#include "shop_fixture.hpp"

namespace {

using namespace vorel::odata;

void keyed_read(benchmark::State& state) {
  const auto served = shop::serve(std::size_t(state.range(0)), false, 50, 8);
  std::int64_t key = 0;
  for (auto _ : state) {
    auto response = shop::get(served, "/Orders(" + std::to_string(key % 8 + 1) + ")");
    if (response.status != 200) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(response);
    ++key;
  }
}
BENCHMARK(keyed_read)->Arg(0)->Arg(512);

void filtered_page(benchmark::State& state) {
  const auto served = shop::serve(std::size_t(state.range(0)), false, 50, 8);
  std::int64_t bound = 0;
  for (auto _ : state) {
    auto response = shop::get(served, "/Orders?$filter=ID%20gt%20" + std::to_string(bound % 6) +
                                          "%20and%20Name%20ne%20'Al'&$select=ID,Name&$top=5");
    if (response.status != 200) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(response);
    ++bound;
  }
}
BENCHMARK(filtered_page)->Arg(0)->Arg(512);

}  // namespace
