#pragma once
// How the service listener answers: the pipeline's settings, the routes it serves, who the caller
// is, and the gates that admit requests.
#include <cstdint>
#include <memory>
#include <string>

#include "http/pipeline_settings.hpp"
#include "serving/health_state.hpp"

namespace vorel::server {

class AsyncBudget;
class Authenticator;

struct HttpSettings {
  std::string authenticator_mode = "anonymous";
  std::uint64_t max_connections = 4096;
  PipelineSettings pipeline;
  RouteFlags route_flags;
  std::shared_ptr<const Authenticator> authenticator;
  std::shared_ptr<AsyncBudget> in_flight_gate;       // limits.max_in_flight permits
  std::shared_ptr<AsyncBudget> waiting_body_budget;  // bytes of bodies read ahead of admission
};

}  // namespace vorel::server
