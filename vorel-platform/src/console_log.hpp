#pragma once
// The console destination: a filter, a line format and where whole lines go.
#include <functional>
#include <span>
#include <string_view>

#include <vorel/platform/log.hpp>
#include <vorel/platform/log_filter.hpp>
#include <vorel/platform/log_install.hpp>

namespace vorel::platform {

/// Receives one complete line, line feed included; called from any thread.
using LineWriter = std::function<void(std::string_view line)>;

class ConsoleLog {
 public:
  ConsoleLog(LogFilter filter, LogFormat format, LineWriter writer);

  [[nodiscard]] bool enabled(std::string_view target, LogLevel level) const noexcept {
    return filter_.enabled(target, level);
  }
  /// Formats the event with the current time and hands the line to the writer.
  void write(std::string_view target, LogLevel level, std::string_view message,
             std::span<const LogField> fields) const;

 private:
  LogFilter filter_;
  LogFormat format_;
  LineWriter writer_;
};

/// Builds the console log for `settings`; a filter text that does not parse is reported as one
/// line through `warnings` and the default filter is used instead.
[[nodiscard]] ConsoleLog make_console_log(const LogSettings& settings, LineWriter writer,
                                          const LineWriter& warnings);

/// Writes `line` to standard error with one write call where the system allows, holding a
/// process-wide lock so lines from different threads never interleave.
void write_to_stderr(std::string_view line) noexcept;

}  // namespace vorel::platform
