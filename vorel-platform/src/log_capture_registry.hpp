#pragma once
// How the event path reaches the live LogCapture objects.
#include <span>
#include <string_view>

#include <vorel/platform/log.hpp>

namespace vorel::platform {

/// Returns true while at least one LogCapture is alive; cheap enough for every event.
[[nodiscard]] bool any_log_capture() noexcept;

/// Returns true when a live capture would record an event of `target` at `level`.
[[nodiscard]] bool log_capture_wants(std::string_view target, LogLevel level) noexcept;

/// Records the event in every live capture whose filter it passes.
void record_in_log_captures(std::string_view target, LogLevel level, std::string_view message,
                            std::span<const LogField> fields);

}  // namespace vorel::platform
