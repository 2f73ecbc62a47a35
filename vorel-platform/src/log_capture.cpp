#include <vorel/platform/log_capture.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <vorel/platform/log_filter.hpp>

#include "log_capture_registry.hpp"

namespace vorel::platform {

struct LogCapture::State {
  explicit State(LogFilter parsed) : filter(std::move(parsed)) {}

  LogFilter filter;
  mutable std::mutex mutex;
  std::vector<CapturedEvent> events;
};

namespace {

// Read on every event without touching the registry's lock.
constinit std::atomic<std::size_t> live_captures{0};

struct Registry {
  std::mutex mutex;  // held while recording, so a capture cannot go away meanwhile
  std::vector<LogCapture::State*> captures;
};

// Never destroyed: events may still be logged while static objects are torn down.
Registry& registry() {
  static Registry* const instance = new Registry();
  return *instance;
}

LogFilter parse_or_abort(std::string_view filter_text) {
  auto filter = parse_log_filter(filter_text);
  if (!filter) {
    std::fprintf(stderr, "LogCapture: invalid filter %.*s (%s)\n",
                 static_cast<int>(filter_text.size()), filter_text.data(), filter.error().c_str());
    std::abort();
  }
  return std::move(*filter);
}

}  // namespace

const LogValue* CapturedEvent::field(std::string_view name) const noexcept {
  const auto found = std::ranges::find(fields, name, &LogField::name);
  return found == fields.end() ? nullptr : &found->value;
}

LogCapture::LogCapture(std::string_view filter_text)
    : state_(std::make_unique<State>(parse_or_abort(filter_text))) {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  shared.captures.push_back(state_.get());
  live_captures.fetch_add(1, std::memory_order_relaxed);
}

LogCapture::~LogCapture() {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  std::erase(shared.captures, state_.get());
  live_captures.fetch_sub(1, std::memory_order_relaxed);
}

std::vector<CapturedEvent> LogCapture::events() const {
  std::lock_guard lock(state_->mutex);
  return state_->events;
}

std::vector<CapturedEvent> LogCapture::events_with_message(std::string_view message) const {
  std::vector<CapturedEvent> matching;
  std::lock_guard lock(state_->mutex);
  std::ranges::copy_if(state_->events, std::back_inserter(matching),
                       [message](const CapturedEvent& event) { return event.message == message; });
  return matching;
}

bool any_log_capture() noexcept {
  return live_captures.load(std::memory_order_relaxed) != 0;
}

bool log_capture_wants(std::string_view target, LogLevel level) noexcept {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  return std::ranges::any_of(shared.captures, [&](const LogCapture::State* capture) {
    return capture->filter.enabled(target, level);
  });
}

void record_in_log_captures(std::string_view target, LogLevel level, std::string_view message,
                            std::span<const LogField> fields) {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  for (auto* capture : shared.captures) {
    if (!capture->filter.enabled(target, level)) {
      continue;
    }
    CapturedEvent event{std::string(target), level, std::string(message),
                        std::vector<LogField>(fields.begin(), fields.end())};
    std::lock_guard capture_lock(capture->mutex);
    capture->events.push_back(std::move(event));
  }
}

}  // namespace vorel::platform
