#include "app/app.hpp"

#include <vorel/observe/shape_table.hpp>
#include <vorel/odata/engine.hpp>

#include <cstdlib>

#include <fmt/format.h>

#include "http/async_budget.hpp"
#include "http/authenticator.hpp"
#include "http/request_metrics.hpp"
#include "http/service_engine.hpp"
#include "app/app_build.hpp"
#include "app/database_bring_up.hpp"
#include "text/debug_text.hpp"
#include "app/pipeline_setup.hpp"
#include "app/server_request_meter.hpp"
#include "app/sign_in.hpp"
#include "service_build/running_service.hpp"

namespace vorel::server {
namespace {

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\v\f\r");
  return text.substr(first, last - first + 1);
}

// Parses a port as the environment gives it: decimal, an optional leading plus sign, 0 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const unsigned long value = std::stoul(std::string(text));
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Binds the separate health listener when health is enabled and a port is given; the route
// flags then say which health routes the service port answers.
std::expected<void, std::string> set_up_health(const config::HealthSection& health, App& app) {
  if (health.enabled == false) return {};
  std::optional<std::uint16_t> port = health.port;
  if (const char* env_port = std::getenv("VOREL_HEALTH_PORT"); env_port != nullptr && !is_blank(env_port)) {
    port = parse_port(trim(env_port));
    if (!port) {
      return std::unexpected(fmt::format("VOREL_HEALTH_PORT {} is not a port", debug_quoted(env_port)));
    }
  }
  if (!port) return {};
  std::string host = health.host.value_or("127.0.0.1");
  if (const char* env_host = std::getenv("VOREL_HEALTH_HOST"); env_host != nullptr && !is_blank(env_host)) {
    host = env_host;
  }
  auto listener = resolve_and_bind(fmt::format("{}:{}", host, *port));
  if (!listener) {
    return std::unexpected(fmt::format("health listener: {}", listener.error()));
  }
  app.background.health_listener = std::move(*listener);
  return {};
}

// Works out every service's limits before anything reads them; the message already names the
// service.
std::expected<void, std::string> resolve_services_limits(const config::Config& config, App& app) {
  for (ServiceEntry& service : app.services) {
    auto limits = config::resolve_service_limits(config, service.name);
    if (!limits) return std::unexpected(std::move(limits.error()));
    service.limits = *limits;
    const config::ConfigDuration& deadline = limits->engine.request_deadline;
    service.request_deadline = std::chrono::seconds(deadline.seconds) + std::chrono::nanoseconds(deadline.nanoseconds);
  }
  return {};
}

// The interval at which an up database is pinged: 5 s unless set, and at least 1 s.
std::chrono::seconds ping_interval(const config::HealthSection& health) {
  if (!health.ping_interval_seconds) return std::chrono::seconds(5);
  const std::uint64_t seconds = std::min<std::uint64_t>(*health.ping_interval_seconds, 86400ULL * 365);
  return std::chrono::seconds(std::max<std::uint64_t>(seconds, 1));
}

// The last step of a successful start: the health endpoints learn what was built.
void fill_health_state(App& app, const config::ObserveSection& observe) {
  std::vector<HealthState::ServiceSlot> services;
  for (const ServiceEntry& service : app.services) {
    HealthState::ServiceSlot slot{.name = service.name, .root = service.root, .databases = {}};
    for (const std::size_t index : service.databases) slot.databases.push_back(app.databases[index].state);
    services.push_back(std::move(slot));
  }
  set_health_services(*app.telemetry.health, std::move(services));
  std::vector<HealthState::DatabaseSlot> databases;
  for (const DatabaseEntry& database : app.databases) {
    databases.push_back(
        {.name = database.name, .kind = database.kind, .reached = database.reached, .probe = database.state});
  }
  set_health_databases(*app.telemetry.health, std::move(databases));
  if (observe.plan_shapes == config::Switch::on) {
    ShapeTables tables;
    for (const ServiceEntry& service : app.services) {
      // The engine counts its reads into its own table; a service without one shows an empty table.
      std::shared_ptr<observe::ShapeTable> table;
      if (auto built = service.built ? service.built->current() : nullptr; built && built->running && built->running->engine) {
        table = built->running->engine->settings().plan_shapes;
      }
      if (!table) table = std::make_shared<observe::ShapeTable>(observe.max_plan_shapes);
      tables.emplace_back(service.name, std::move(table));
    }
    set_shape_tables(*app.telemetry.health, std::move(tables));
  }
  set_health_authenticator(*app.telemetry.health, app.http.authenticator);
  health_check_flag(*app.telemetry.health, "definitions_loaded")->store(true, std::memory_order_release);
}

}  // namespace

App::~App() {
  background.stop_channel->stop();
}

std::expected<std::unique_ptr<App>, std::string> launch_server(const config::Config& config,
                                                               const SocketAddress& listen_address,
                                                               const backend::BackendRegistry& registry,
                                                               const App* running) {
  auto app = std::make_unique<App>();
  app->configuration.config = std::make_shared<const config::Config>(config);
  app->telemetry.health->readiness = app->telemetry.ops;
  if (auto built = build_application(config, listen_address, registry, *app, running); !built) {
    return std::unexpected(std::move(built.error()));
  }
  if (auto limits = resolve_services_limits(config, *app); !limits) return std::unexpected(std::move(limits.error()));
  const bool loopback = listen_address.is_loopback();
  if (auto refusal = sign_in_refusal(config.auth, loopback)) return std::unexpected(std::move(*refusal));
  app->http.max_connections = config.limits.max_connections.value_or(4096);
  app->background.ready_delay = std::chrono::seconds(config.shutdown.ready_delay_seconds);
  app->background.ping_interval = ping_interval(config.health);
  set_up_pipeline(config, *app);
  app->http.authenticator_mode = std::string(app->http.authenticator->kind_label());
  app->telemetry.request_meter = make_server_request_meter(app->telemetry.server_metrics);
  log_sign_in_mode(config.auth, loopback);
  // The health listener belongs to the process: the first application binds it and keeps
  // serving it across reloads, so a rebuilt application must not bind its address again.
  if (running == nullptr) {
    if (auto health = set_up_health(config.health, *app); !health) return std::unexpected(health.error());
  }
  app->http.route_flags = compute_route_flags({.health_enabled = config.health.enabled,
                                          .health_listener_opened = app->background.health_listener.has_value(),
                                          .metrics_on_service_port = config.health.metrics_on_service_port,
                                          .anonymous = config.auth.kind == config::AuthSection::Kind::anonymous,
                                          .metadata_public = config.metadata.is_public});
  app->background.watch_admission->limit = watch_admission_limit(app->http.max_connections);
  if (auto started = run_startup_pass(*app); !started) return std::unexpected(std::move(started.error()));
  fill_health_state(*app, config.observe);
  return app;
}

std::optional<SocketAddress> health_listener_address(App& app) {
  std::lock_guard lock(app.background.health_listener_mutex);
  if (!app.background.health_listener) return std::nullopt;
  auto address = local_address(app.background.health_listener->get());
  if (!address) return std::nullopt;
  return *address;
}

std::string databases_debug_text(const App& app) {
  std::string text = "[";
  for (const DatabaseEntry& database : app.databases) {
    text += fmt::format("{}(\"{}\", \"{}\", {})", text.size() > 1 ? ", " : "", database.name, database.kind,
                        database.reached);
  }
  return text + "]";
}

}  // namespace vorel::server
