#include "lib/carry_over.hpp"

namespace vorel::server {

void carry_over_process_state(const App& running, App& next) {
  next.request_metrics = running.request_metrics;
  next.route_flags.health_on_service_port = running.route_flags.health_on_service_port;
  next.route_flags.no_separate_health_listener = running.route_flags.no_separate_health_listener;
}

}  // namespace vorel::server
