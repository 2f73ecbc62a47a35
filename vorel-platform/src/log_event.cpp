#include <atomic>
#include <memory>

#include <vorel/platform/log.hpp>
#include <vorel/platform/log_install.hpp>

#include "console_log.hpp"
#include "log_capture_registry.hpp"

namespace vorel::platform {

namespace {

// Set at most once and never freed, so events logged during process exit still find it.
constinit std::atomic<const ConsoleLog*> installed_console{nullptr};

}  // namespace

bool log_enabled(std::string_view target, LogLevel level) noexcept {
  const ConsoleLog* console = installed_console.load(std::memory_order_acquire);
  if (console != nullptr && console->enabled(target, level)) {
    return true;
  }
  return any_log_capture() && log_capture_wants(target, level);
}

void log_event(std::string_view target, LogLevel level, std::string_view message,
               std::span<const LogField> fields) {
  const ConsoleLog* console = installed_console.load(std::memory_order_acquire);
  if (console != nullptr && console->enabled(target, level)) {
    console->write(target, level, message, fields);
  }
  if (any_log_capture()) {
    record_in_log_captures(target, level, message, fields);
  }
}

void install_console_log(const LogSettings& settings) {
  // The filter text is checked even when a console log already exists, so a bad text is
  // always reported.
  auto console = std::make_unique<const ConsoleLog>(
      make_console_log(settings, write_to_stderr, write_to_stderr));
  const ConsoleLog* expected = nullptr;
  if (installed_console.compare_exchange_strong(expected, console.get(),
                                                std::memory_order_acq_rel)) {
    console.release();
  }
}

}  // namespace vorel::platform
