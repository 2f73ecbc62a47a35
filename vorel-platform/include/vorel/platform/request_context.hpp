#pragma once
// The per-request context that logging and failure records read on whatever thread serves the
// request: the request id and the diagnostic context. Synchronous code reads them from thread
// slots; a request's coroutine carries them in its `TaskLocals` and hands them over explicitly.
#include <optional>
#include <string>

#include <vorel/platform/span.hpp>

namespace vorel::platform {

/// The diagnostic ids of a request: 16-byte values, held as 32 lower-case hex digits.
struct DiagnosticContext {
  std::optional<std::string> operation_id;
  std::optional<std::string> cause_id;

  friend bool operator==(const DiagnosticContext&, const DiagnosticContext&) = default;
};

/// What a request's coroutine carries in place of task-local values; coroutines have no slots of
/// their own, so the request pipeline passes this along to the code that needs it.
struct TaskLocals {
  std::optional<std::string> request_id;
  std::optional<DiagnosticContext> diagnostic;
  Span span;
};

/// Sets the calling thread's request id; returns the previous one.
std::optional<std::string> set_thread_request_id(std::optional<std::string> request_id);

/// Returns a copy of the calling thread's request id, or none.
[[nodiscard]] std::optional<std::string> thread_request_id();

/// Sets the calling thread's diagnostic context; returns the previous one.
std::optional<DiagnosticContext> set_thread_diagnostic(std::optional<DiagnosticContext> diagnostic);

/// Returns a copy of the calling thread's diagnostic context, or none.
[[nodiscard]] std::optional<DiagnosticContext> current_diagnostic();

}  // namespace vorel::platform
