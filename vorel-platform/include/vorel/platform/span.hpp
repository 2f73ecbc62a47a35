#pragma once
// A logging span: a named unit of work that a thread can enter. Spans are cheap shared handles;
// an empty span stands for "no span".
#include <memory>
#include <string>
#include <vector>

#include <vorel/platform/log.hpp>

namespace vorel::platform {

class Span {
 public:
  Span() = default;
  Span(std::string name, std::vector<LogField> fields);

  [[nodiscard]] bool empty() const noexcept { return data_ == nullptr; }
  /// Returns the span's name, or an empty text for the empty span.
  [[nodiscard]] const std::string& name() const noexcept;
  [[nodiscard]] const std::vector<LogField>& fields() const noexcept;

 private:
  struct Data;
  std::shared_ptr<const Data> data_;
};

/// Makes a span the current span of this thread until the guard is destroyed.
class EnteredSpan {
 public:
  explicit EnteredSpan(Span span);
  ~EnteredSpan();
  EnteredSpan(const EnteredSpan&) = delete;
  EnteredSpan& operator=(const EnteredSpan&) = delete;

 private:
  Span previous_;
};

/// Returns this thread's current span (empty when none is entered).
[[nodiscard]] Span current_span();

}  // namespace vorel::platform
