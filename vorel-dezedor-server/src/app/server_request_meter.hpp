#pragma once
// The request pipeline's measurements, recorded on the server's metric instruments.
#include <memory>

#include "http/request_metrics.hpp"

namespace vorel::observe {
struct ServerMetrics;
}  // namespace vorel::observe

namespace vorel::server {

/// Returns a meter that records requests, their durations and the in-flight gauge on `metrics`.
[[nodiscard]] std::shared_ptr<RequestMeter> make_server_request_meter(std::shared_ptr<observe::ServerMetrics> metrics);

}  // namespace vorel::server
