#include "http/pipeline.hpp"

#include <exception>
#include <stdexcept>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <vorel/odata/error_reply.hpp>
#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/exception_cause.hpp>
#include <vorel/platform/log.hpp>
#include <vorel/platform/span.hpp>

#include "http/cors.hpp"
#include "http/dispatch.hpp"
#include "http/request_ids.hpp"
#include "http/request_metrics.hpp"
#include "http/trace_context.hpp"
#include "http/apply_reply.hpp"
#include "http/header_text.hpp"

namespace vorel::server {
namespace http = platform::http;
namespace asio = boost::asio;
namespace {

constexpr std::string_view log_target = "vorel_dezedor_server::http";

// Counts the request in flight for as long as its pipeline lives; a pipeline destroyed before its
// end (the client went away, shutdown cut it) does not count as completed.
class InFlightGuard {
 public:
  InFlightGuard(const Serving& serving, std::string_view service) : serving_(serving), service_(service) {
    if (serving_.telemetry.request_meter) serving_.telemetry.request_meter->add_in_flight(service_, 1);
    serving_.telemetry.request_metrics->in_flight.fetch_add(1, std::memory_order_relaxed);
  }
  ~InFlightGuard() {
    if (serving_.telemetry.request_meter) serving_.telemetry.request_meter->add_in_flight(service_, -1);
    serving_.telemetry.request_metrics->in_flight.fetch_sub(1, std::memory_order_relaxed);
    if (completed_) serving_.telemetry.request_metrics->completed.fetch_add(1, std::memory_order_relaxed);
  }
  InFlightGuard(const InFlightGuard&) = delete;
  InFlightGuard& operator=(const InFlightGuard&) = delete;
  void complete() noexcept { completed_ = true; }

 private:
  const Serving& serving_;
  std::string_view service_;
  bool completed_ = false;
};

std::optional<std::string_view> text_header(const http::Headers& headers, std::string_view name) {
  const auto value = headers.get(name);
  if (value && is_header_text(*value)) return value;
  return std::nullopt;
}

// A 503 of a service whose databases are down says when the next connection attempt comes.
void adjust_retry_after(const Serving& serving, std::string_view path, http::Response& response) {
  const auto index = match_service(serving, path);
  if (!index) return;
  const ServiceEntry& service = serving.services[*index];
  if (service_databases_up(serving, service)) return;
  response.headers.set("Retry-After", fmt::format_int(service_retry_after(serving, service)).str());
}

// Installs the request's ids as the thread's observability context for one event.
class ThreadIdentity {
 public:
  ThreadIdentity(std::string request_id, platform::DiagnosticContext diagnostic)
      : previous_request_id_(platform::set_thread_request_id(std::move(request_id))),
        previous_diagnostic_(platform::set_thread_diagnostic(std::move(diagnostic))) {}
  ~ThreadIdentity() {
    platform::set_thread_diagnostic(std::move(previous_diagnostic_));
    platform::set_thread_request_id(std::move(previous_request_id_));
  }
  ThreadIdentity(const ThreadIdentity&) = delete;
  ThreadIdentity& operator=(const ThreadIdentity&) = delete;

 private:
  std::optional<std::string> previous_request_id_;
  std::optional<platform::DiagnosticContext> previous_diagnostic_;
};

}  // namespace

void merge_vary(http::Response& response, const std::vector<std::string>& tokens) {
  std::vector<std::string> merged;
  for (const auto& field : response.headers) {
    if (!platform::equals_ignoring_ascii_case(field.name, "Vary")) continue;
    std::string_view rest = field.value;
    for (;;) {
      const auto comma = rest.find(',');
      std::string_view token = rest.substr(0, comma);
      while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
      while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
      if (!token.empty()) merged.emplace_back(token);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (const std::string& token : tokens) {
    const bool present = std::ranges::any_of(
        merged, [&](const std::string& seen) { return platform::equals_ignoring_ascii_case(seen, token); });
    if (!present) merged.push_back(token);
  }
  std::string joined;
  for (const std::string& token : merged) {
    if (!joined.empty()) joined += ", ";
    joined += token;
  }
  response.headers.set("Vary", joined);
}

asio::awaitable<void> handle_request(const Serving& serving, http::Request& request, http::Response& response) {
  const http::Headers& headers = request.headers;
  const std::string request_id = choose_request_id(text_header(headers, "x-request-id"));
  auto operation = new_operation_id();
  if (!operation) throw std::runtime_error(operation.error());  // before the guard: no answer of ours
  const std::string operation_id = operation->text();
  const auto remote = parse_trace_context(text_header(headers, "traceparent"), text_header(headers, "tracestate"));
  const TraceIdentity identity = make_trace_identity(remote, operation_id);
  const std::optional<std::string> origin = allowed_origin(serving.http.pipeline.cors, headers.get("Origin"));
  platform::Span span("http.server.request", {{"otel.kind", std::string("server")},
                                              {"http.request.method", request.method},
                                              {"http.route", std::string()},
                                              {"http.response.status_code", std::string()},
                                              {"request_id", request_id},
                                              {"operation_id", operation_id}});
  const std::string_view path = request.path().empty() ? std::string_view("/") : request.path();
  const auto service_index = match_service(serving, path);
  const std::string_view service_label = service_index ? std::string_view(serving.services[*service_index].name) : "_OTHER";
  InFlightGuard in_flight(serving, service_label);
  const auto started = std::chrono::steady_clock::now();
  const platform::DiagnosticContext diagnostic{operation->hex(), std::nullopt};
  const platform::TaskLocals locals{request_id, diagnostic, span};

  std::exception_ptr failure;
  try {
    RouteLabels labels;
    if (request.method == "OPTIONS" && origin && headers.get("Access-Control-Request-Method")) {
      cors_preflight(serving.http.pipeline, false, response);
      emit_request_event({request_id, operation_id, "", request.method, path, 204, std::nullopt, false, started});
      record_request_metrics(serving.telemetry.request_meter.get(), labels, request.method, 204, std::chrono::steady_clock::now() - started);
    } else {
      const DispatchResult result = co_await dispatch_request(serving, request, response, labels, locals);
      const unsigned status = response.status.value_or(200);
      if (result.retry_after_allowed && status == 503) adjust_retry_after(serving, path, response);
      record_request_metrics(serving.telemetry.request_meter.get(), labels, request.method, status, std::chrono::steady_clock::now() - started);
      emit_request_event({request_id, operation_id, "", request.method, path, status,
                          result.user ? std::optional<std::string_view>(*result.user) : std::nullopt, result.streamed,
                          started});
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A request whose wait was cancelled is being torn down, not failing: let it go.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
      std::rethrow_exception(failure);
    }
    const std::string cause = platform::exception_cause(failure);
    failure = nullptr;
    platform::log_event(log_target, platform::LogLevel::error, "a request handler panicked",
                        {{"operation_id", operation_id}, {"cause_id", std::string()}, {"error", cause}});
    response = http::Response{};
    apply_engine_response(response, odata::error_reply(500, "InternalError", "the request failed"));
    record_request_metrics(serving.telemetry.request_meter.get(), RouteLabels{}, request.method, 500, std::chrono::steady_clock::now() - started);
    ThreadIdentity installed(request_id, diagnostic);
    emit_request_event({request_id, operation_id, "", request.method, path, 500, std::nullopt, false, started});
  }

  if (is_header_text(operation_id)) response.headers.set("x-vorel-operation-id", operation_id);
  if (is_header_text(request_id)) response.headers.set("x-request-id", request_id);
  if (match_service(serving, path)) merge_vary(response, serving.http.pipeline.vary_tokens);
  if (origin) add_cors_headers(*serving.http.pipeline.cors, *origin, response);
  in_flight.complete();
}

}  // namespace vorel::server
