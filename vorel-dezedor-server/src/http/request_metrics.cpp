#include "http/request_metrics.hpp"

#include <array>

namespace vorel::server {
namespace {

constexpr std::string_view event_target = "vorel_dezedor::request";
constexpr std::array<std::string_view, 7> labelled_methods = {"GET", "PUT", "POST", "HEAD", "PATCH", "DELETE", "OPTIONS"};

}  // namespace

std::string_view method_label(std::string_view method) noexcept {
  for (const std::string_view known : labelled_methods) {
    if (method == known) return known;
  }
  return "_OTHER";
}

std::string_view status_class(unsigned status) noexcept {
  if (status >= 200 && status <= 299) return "2xx";
  if (status >= 300 && status <= 399) return "3xx";
  if (status >= 400 && status <= 499) return "4xx";
  if (status >= 500 && status <= 599) return "5xx";
  return "_OTHER";
}

std::vector<MetricAttribute> request_metric_attributes(const RouteLabels& labels, std::string_view method,
                                                       unsigned status) {
  std::vector<MetricAttribute> attributes;
  attributes.reserve(5);
  attributes.push_back({"vorel_dezedor.service", labels.service});
  attributes.push_back({"http.request.method", std::string(method_label(method))});
  attributes.push_back({"http.route", std::string(labels.route)});
  attributes.push_back({"http.response.status_class", std::string(status_class(status))});
  if (labels.entity_set) attributes.push_back({"vorel_dezedor.entity_set", *labels.entity_set});
  return attributes;
}

void record_request_metrics(RequestMeter* meter, const RouteLabels& labels, std::string_view method, unsigned status,
                            std::chrono::steady_clock::duration elapsed) {
  if (meter == nullptr) return;
  meter->record(request_metric_attributes(labels, method, status), std::chrono::duration<double>(elapsed).count());
}

void emit_request_event(const CompletionEvent& event) {
  if (!platform::log_enabled(event_target, platform::LogLevel::info)) return;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - event.started).count();
  // The trace and span ids come from the telemetry layer's current span; without one they are empty.
  const platform::LogField fields[] = {
      {"request_id", std::string(event.request_id)},
      {"operation_id", std::string(event.operation_id)},
      {"cause_id", std::string(event.cause_id)},
      {"trace_id", std::string()},
      {"span_id", std::string()},
      {"method", std::string(event.method)},
      {"path", std::string(event.path)},
      {"status", static_cast<std::uint64_t>(event.status)},
      {"user", event.user ? std::string(*event.user) : std::string()},
      {"streamed", event.streamed},
      {"ms_to_first_byte", ms},
  };
  platform::log_event(event_target, platform::LogLevel::info, "request", fields);
}

}  // namespace vorel::server
