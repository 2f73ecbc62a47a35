#pragma once
// Which events a log destination shows, by target and level.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/platform/log.hpp>

namespace vorel::platform {

/// Warnings and errors from everything, information events from the server's own targets.
inline constexpr std::string_view default_log_filter_text =
    "warn,vorel=info,vorel_dezedor=info,vorel_dezedor_server=info,fesk_server=info,"
    "vorel_dezedor_observe=info";

/// A parsed filter: directives `target=level` matched by target prefix (the longest wins), then
/// the bare level; targets no directive matches are off when there is no bare level.
/// Decisions are cached per target, so repeated checks of one target are cheap; safe to share
/// between threads.
class LogFilter {
 public:
  LogFilter(LogFilter&&) noexcept;
  LogFilter& operator=(LogFilter&&) noexcept;
  ~LogFilter();

  /// Returns true when an event of `target` at `level` passes.
  [[nodiscard]] bool enabled(std::string_view target, LogLevel level) const noexcept;

 private:
  struct Directive {
    std::string target;
    std::uint8_t max_level;  // 0 is off, otherwise the most verbose LogLevel shown
  };
  class TargetCache;

  LogFilter(std::vector<Directive> directives, std::uint8_t bare_level);
  [[nodiscard]] std::uint8_t max_level_for(std::string_view target) const noexcept;

  std::vector<Directive> directives_;
  std::uint8_t bare_level_ = 0;
  std::uint8_t most_verbose_ = 0;
  std::unique_ptr<TargetCache> cache_;

  friend std::expected<LogFilter, std::string> parse_log_filter(std::string_view text);
};

/// Parses comma-separated directives, each `off`, `error`, `warn`, `info`, `debug`, `trace`
/// (any case) or `target=level`; empty directives are skipped, a repeated target or bare level
/// takes its last value. Returns a text naming the first bad directive on failure.
[[nodiscard]] std::expected<LogFilter, std::string> parse_log_filter(std::string_view text);

}  // namespace vorel::platform
