#include "app/carry_over.hpp"

namespace vorel::server {

void carry_over_process_state(const App& running, App& next) {
  next.telemetry.request_metrics = running.telemetry.request_metrics;
  next.http.route_flags.health_on_service_port = running.http.route_flags.health_on_service_port;
  next.http.route_flags.no_separate_health_listener = running.http.route_flags.no_separate_health_listener;
}

}  // namespace vorel::server
