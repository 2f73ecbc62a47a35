#include "app/pipeline_setup.hpp"

#include <algorithm>

#include "http/async_budget.hpp"
#include "http/authenticator.hpp"
#include "http/service_engine.hpp"

namespace vorel::server {
namespace {

// Bodies read ahead of admission share this many bytes (at least one largest body), so a crowd
// of waiting writers cannot pile up memory while the in-flight limit holds them back.
constexpr std::uint64_t waiting_body_bytes = 64 * 1024 * 1024;

constexpr std::uint64_t default_max_in_flight = 256;

AuthKind auth_kind(config::AuthSection::Kind kind) {
  switch (kind) {
    case config::AuthSection::Kind::fixed: return AuthKind::fixed;
    case config::AuthSection::Kind::dev_headers: return AuthKind::dev_headers;
    case config::AuthSection::Kind::jwt: return AuthKind::bearer;
    case config::AuthSection::Kind::anonymous: break;
  }
  return AuthKind::anonymous;
}

}  // namespace

PipelineSettings pipeline_settings_from(const config::Config& config) {
  PipelineSettings settings;
  if (config.cors) {
    settings.cors = CorsSettings{config.cors->allowed_origins, config.cors->allow_credentials,
                                 config.cors->max_age_seconds, config.cors->extra_allowed_headers};
  }
  settings.auth.kind = auth_kind(config.auth.kind);
  settings.auth.user = config.auth.user;
  settings.auth.roles = config.auth.roles;
  if (config.auth.user_header) settings.auth.user_header = *config.auth.user_header;
  if (config.auth.roles_header) settings.auth.roles_header = *config.auth.roles_header;
  settings.explain = ExplainSettings{config.explain.enabled, config.explain.role};
  settings.request_fact_headers = config.request_facts.headers;
  settings.max_in_flight = config.limits.max_in_flight.value_or(default_max_in_flight);
  derive_header_lists(settings);
  return settings;
}

void set_up_pipeline(const config::Config& config, App& app) {
  app.http.pipeline = pipeline_settings_from(config);
  app.http.authenticator = build_authenticator(app.http.pipeline.auth);
  app.http.in_flight_gate = AsyncBudget::create(app.http.pipeline.max_in_flight);
  std::uint64_t largest_body = 0;
  for (ServiceEntry& service : app.services) {
    largest_body = std::max(largest_body, service.limits.max_body_bytes);
    // A service the service build refused, or never reached, keeps the stand-in engine.
    if (!service.built->current()) {
      publish_built_service(
          *service.built, BuiltService{.name = service.name, .engine = make_service_engine(service.name)});
    }
  }
  app.http.waiting_body_budget = AsyncBudget::create(std::max(waiting_body_bytes, largest_body));
}

}  // namespace vorel::server
