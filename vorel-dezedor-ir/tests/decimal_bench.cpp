#include <vorel/ir/decimal.hpp>

#include <benchmark/benchmark.h>

namespace vorel::ir {
namespace {

void decimal_parse(benchmark::State& state) {
  for (auto _ : state) {
    auto value = decimal_from_str("-123456789012345.6789012345");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(decimal_parse);

void decimal_format(benchmark::State& state) {
  const Decimal value = *decimal_from_str("-123456789012345.6789012345");
  std::string out;
  for (auto _ : state) {
    out.clear();
    append_decimal_text(out, value);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(decimal_format);

void decimal_multiply(benchmark::State& state) {
  const Decimal a = *decimal_from_str("12345678.9012"), b = *decimal_from_str("-98765.4321");
  for (auto _ : state) {
    auto product = multiply_exact(a, b);
    benchmark::DoNotOptimize(product);
  }
}
BENCHMARK(decimal_multiply);

void decimal_divide(benchmark::State& state) {
  const Decimal a = *decimal_from_str("12345678.9012"), b = *decimal_from_str("-98765.4321");
  for (auto _ : state) {
    auto quotient = divide_to_scale(a, b, 10, RoundingMode::half_even);
    benchmark::DoNotOptimize(quotient);
  }
}
BENCHMARK(decimal_divide);

}  // namespace
}  // namespace vorel::ir
