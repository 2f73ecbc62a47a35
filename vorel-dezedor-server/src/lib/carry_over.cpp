#include "lib/carry_over.hpp"

namespace vorel::server {

void carry_over_process_state(const App& running, App& next) {
  next.request_metrics = running.request_metrics;
  next.health_routes = running.health_routes;
}

}  // namespace vorel::server
