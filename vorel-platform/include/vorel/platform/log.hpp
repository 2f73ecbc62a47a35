#pragma once
// Structured logging: every event has a target, a level, a message and named fields.
// Events are checked against the installed filter first, so a disabled event costs one lookup.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorel::platform {

enum class LogLevel : std::uint8_t { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

/// A field value rendered in debug form: written as this text, quoted in JSON.
struct DebugText {
  std::string text;
  friend bool operator==(const DebugText&, const DebugText&) = default;
};

using LogValue = std::variant<std::string, std::int64_t, std::uint64_t, double, bool, DebugText>;

struct LogField {
  std::string name;
  LogValue value;
  friend bool operator==(const LogField&, const LogField&) = default;
};

/// How the console writes an event, one line each, never with colour codes:
/// json: {"timestamp":"2026-12-17T18:51:40.123456Z","level":"INFO","message":"server built",
///        <fields in order>,"target":"vorel_dezedor_server"}
/// text: 2026-12-17T18:51:40.123456Z  INFO vorel_dezedor_server: server built listen=127.0.0.1:8080
///       where a string value is quoted and escaped only when it is empty or holds a space, a
///       quote, a backslash or a control character; debug texts are never quoted.
enum class LogFormat : std::uint8_t { json, text };

/// Returns true when an event of `target` at `level` passes the installed filter.
[[nodiscard]] bool log_enabled(std::string_view target, LogLevel level) noexcept;

/// Writes one event when it passes the filter; safe from any thread.
void log_event(std::string_view target, LogLevel level, std::string_view message,
               std::span<const LogField> fields = {});

inline void log_event(std::string_view target, LogLevel level, std::string_view message,
                      std::initializer_list<LogField> fields) {
  log_event(target, level, message, std::span<const LogField>(fields.begin(), fields.size()));
}

}  // namespace vorel::platform
