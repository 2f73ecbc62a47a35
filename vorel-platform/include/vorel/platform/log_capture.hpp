#pragma once
// Recording log events in tests, independent of the console log.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/platform/log.hpp>

namespace vorel::platform {

struct CapturedEvent {
  std::string target;
  LogLevel level;
  std::string message;
  std::vector<LogField> fields;

  /// Returns the value of the field `name`, or nullptr when the event has no such field.
  [[nodiscard]] const LogValue* field(std::string_view name) const noexcept;
};

/// While alive, records every event of any thread that passes its own filter, whatever the
/// console log shows; events also count as enabled for `log_enabled` while recorded.
class LogCapture {
 public:
  /// Starts recording; `filter_text` uses the console filter's syntax and must parse (a bad
  /// text is a mistake in the test and aborts).
  explicit LogCapture(std::string_view filter_text = "trace");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// Returns the events recorded so far, oldest first.
  [[nodiscard]] std::vector<CapturedEvent> events() const;

  /// Returns the recorded events whose message is `message`, oldest first.
  [[nodiscard]] std::vector<CapturedEvent> events_with_message(std::string_view message) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vorel::platform
