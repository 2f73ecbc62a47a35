#include "console_log.hpp"

#include <cerrno>
#include <chrono>
#include <mutex>

#include <fmt/format.h>
#include <unistd.h>

#include "log_format.hpp"

namespace vorel::platform {

ConsoleLog::ConsoleLog(LogFilter filter, LogFormat format, LineWriter writer)
    : filter_(std::move(filter)), format_(format), writer_(std::move(writer)) {}

void ConsoleLog::write(std::string_view target, LogLevel level, std::string_view message,
                       std::span<const LogField> fields) const {
  writer_(format_log_line(format_, std::chrono::system_clock::now(), target, level, message,
                          fields));
}

ConsoleLog make_console_log(const LogSettings& settings, LineWriter writer,
                            const LineWriter& warnings) {
  auto filter = parse_log_filter(settings.filter_text);
  if (!filter) {
    warnings(fmt::format("ignoring invalid log filter {} ({}); using {}\n", settings.filter_text,
                         filter.error(), default_log_filter_text));
    filter = parse_log_filter(default_log_filter_text);
  }
  return ConsoleLog(std::move(*filter), settings.format, std::move(writer));
}

void write_to_stderr(std::string_view line) noexcept {
  static constinit std::mutex stderr_mutex;
  std::lock_guard lock(stderr_mutex);
  while (!line.empty()) {
    const auto written = ::write(STDERR_FILENO, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // nowhere left to report a broken standard error
    }
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace vorel::platform
