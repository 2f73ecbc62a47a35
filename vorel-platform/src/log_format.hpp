#pragma once
// Turns one event into one console line, in JSON or in text.
#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include <vorel/platform/log.hpp>

namespace vorel::platform {

/// Returns the event as one line ending in a line feed; control characters inside the event's
/// texts are escaped, so the line never breaks.
[[nodiscard]] std::string format_log_line(LogFormat format, std::chrono::system_clock::time_point time,
                                          std::string_view target, LogLevel level,
                                          std::string_view message, std::span<const LogField> fields);

}  // namespace vorel::platform
