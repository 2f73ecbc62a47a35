#pragma once
// The measurements and the completion event every answered request leaves behind.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/platform/log.hpp>

#include "http/route.hpp"

namespace vorel::server {

struct MetricAttribute {
  std::string_view name;
  std::string value;
};

/// Where request measurements go; the telemetry pipeline implements it.
class RequestMeter {
 public:
  virtual ~RequestMeter() = default;
  /// Adds `delta` to the in-flight gauge of a service label.
  virtual void add_in_flight(std::string_view service, int delta) = 0;
  /// Records the duration (first four attributes) and counts the request (all attributes).
  virtual void record(const std::vector<MetricAttribute>& attributes, double seconds) = 0;
};

/// Returns the method label: one of the seven common method names, else "_OTHER".
[[nodiscard]] std::string_view method_label(std::string_view method) noexcept;

/// Returns "2xx" to "5xx" for 200 to 599, else "_OTHER".
[[nodiscard]] std::string_view status_class(unsigned status) noexcept;

/// Returns the attributes of a measurement in order; the entity set comes last when present.
[[nodiscard]] std::vector<MetricAttribute> request_metric_attributes(const RouteLabels& labels, std::string_view method,
                                                                     unsigned status);

/// Records the two measurements of a request on `meter` (nothing when none is installed).
void record_request_metrics(RequestMeter* meter, const RouteLabels& labels, std::string_view method, unsigned status,
                            std::chrono::steady_clock::duration elapsed);

struct CompletionEvent {
  std::string_view request_id;
  std::string_view operation_id;
  std::string_view cause_id;
  std::string_view method;
  std::string_view path;
  unsigned status = 200;
  std::optional<std::string_view> user;
  bool streamed = false;
  std::chrono::steady_clock::time_point started;
};

/// Emits the "request" event of target `vorel_dezedor::request` when info events of it are enabled.
void emit_request_event(const CompletionEvent& event);

}  // namespace vorel::server
