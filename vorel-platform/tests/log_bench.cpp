#include <benchmark/benchmark.h>

#include <vorel/platform/log.hpp>
#include <vorel/platform/log_filter.hpp>
#include <vorel/platform/log_install.hpp>

namespace {

using vorel::platform::LogLevel;

void install_default_console() {
  vorel::platform::install_console_log(
      {std::string(vorel::platform::default_log_filter_text), vorel::platform::LogFormat::json});
}

// A target the default filter shows at warn only: answered from the per-target cache.
void log_enabled_disabled_target(benchmark::State& state) {
  install_default_console();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorel::platform::log_enabled("hyper_util::client::pool", LogLevel::info));
  }
}
BENCHMARK(log_enabled_disabled_target);

// More verbose than any directive: refused before any lookup.
void log_enabled_too_verbose(benchmark::State& state) {
  install_default_console();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorel::platform::log_enabled("vorel_dezedor_server", LogLevel::trace));
  }
}
BENCHMARK(log_enabled_too_verbose);

void log_event_disabled(benchmark::State& state) {
  install_default_console();
  for (auto _ : state) {
    vorel::platform::log_event("hyper_util::client::pool", LogLevel::debug, "idle connection",
                               {});
  }
}
BENCHMARK(log_event_disabled);

void filter_enabled_many_directives(benchmark::State& state) {
  auto filter = vorel::platform::parse_log_filter(
      "warn,a=info,ab=debug,abc=trace,vorel=info,vorel_dezedor=debug,vorel_dezedor_server=trace,"
      "fesk_server=info,vorel_dezedor_observe=info");
  for (auto _ : state) {
    benchmark::DoNotOptimize(filter->enabled("vorel_dezedor::batch::writer", LogLevel::debug));
  }
}
BENCHMARK(filter_enabled_many_directives)->Threads(1)->Threads(8);

}  // namespace
