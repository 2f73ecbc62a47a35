#pragma once
// The caller's W3C trace context (`traceparent`, `tracestate`) and the identity a request carries.
#include <optional>
#include <string>
#include <string_view>

namespace vorel::server {

/// A parent context from an accepted `traceparent`, as lower-case hex texts.
struct RemoteTraceContext {
  std::string trace_id;   // 32 hex digits, not all zero
  std::string span_id;    // 16 hex digits, not all zero
  std::string flags;      // 2 hex digits, as received
  std::string trace_state;  // the W3C list written back; empty when none or dropped
};

/// The request's identity: propagation texts, operation id, and a cause id (never set over HTTP).
struct TraceIdentity {
  std::optional<std::string> traceparent;
  std::optional<std::string> tracestate;
  std::string operation_id;  // 36-character form
  std::optional<std::string> cause_id;
};

/// Parses the first `traceparent` and, only when it is accepted, the first `tracestate`; any
/// defect makes the context absent (or the trace state empty).
[[nodiscard]] std::optional<RemoteTraceContext> parse_trace_context(std::optional<std::string_view> traceparent,
                                                                    std::optional<std::string_view> tracestate);

/// Builds the identity's propagation texts from the remote context.
[[nodiscard]] TraceIdentity make_trace_identity(const std::optional<RemoteTraceContext>& remote, std::string operation_id);

}  // namespace vorel::server
