#include "main/run_server.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include <vorel/backend/registry.hpp>
#include <vorel/config/config.hpp>
#include <vorel/platform/async/io_pool.hpp>
#include <vorel/platform/exception_cause.hpp>
#include <vorel/platform/log.hpp>
#include <vorel/platform/log_install.hpp>
#include <vorel/platform/named_thread.hpp>

#include "app/app.hpp"
#include "app/carry_over.hpp"
#include "app/init_logging.hpp"
#include "serving/seeded_sets.hpp"
#include "app/app_build.hpp"
#include "app/serve_main.hpp"
#include "app/catalog_check.hpp"
#include "net/socket.hpp"
#include "app/reload_checks.hpp"
#include "main/linked_backends.hpp"
#include "main/signals.hpp"
#include "main/startup_records.hpp"
#include "update_check/update_notice.hpp"

namespace vorel::server {
namespace {

constexpr std::string_view log_target = "vorel_dezedor_server";

[[noreturn]] void exit_with_message(int code, std::string_view message) {
  std::cerr << message << '\n' << std::flush;
  std::exit(code);
}

[[noreturn]] void fatal(std::string_view message) {
  std::cerr << "fatal: " << message << '\n' << std::flush;
  std::abort();
}

[[noreturn]] void exit_with_logged_error(int code, const std::string& message) {
  platform::log_event(log_target, platform::LogLevel::error, message, {});
  std::exit(code);
}

// Applies --listen and --public-url to a loaded configuration.
void apply_overrides(const ServeOptions& options, config::Config& config) {
  if (options.listen) config.listen = *options.listen;
  if (options.public_url) {
    if (config.services.size() != 1) {
      exit_with_message(2,
                        "--public-url sets the root URL of the one service; this configuration has several: set "
                        "`public_url` in each service instead");
    }
    config.services.begin()->second.public_url = *options.public_url;
  }
}

[[nodiscard]] std::expected<std::shared_ptr<App>, std::string> rebuild_application(const ServeOptions& options,
                                                                     const SocketAddress& listen_address,
                                                                     std::string_view serving_listen,
                                                                     const backend::BackendRegistry& registry,
                                                                     const std::shared_ptr<App>& running) {
  auto config = config::load_config(options.config);
  if (!config) return std::unexpected(config.error());
  if (options.listen) config->listen = *options.listen;
  if (auto note = listen_change_note(serving_listen, config->listen)) {
    platform::log_event(log_target, platform::LogLevel::warn, *note, {});
  }
  if (options.public_url && config->services.size() == 1) {
    config->services.begin()->second.public_url = *options.public_url;
  }
  // The listeners stay with the running process; the separate health listener keeps serving.
  auto app = launch_server(*config, listen_address, registry, running.get());
  if (!app) return std::unexpected(app.error());
  std::shared_ptr<App> next = std::move(*app);
  // A broken definition must not take down what serves now: the reload fails as a whole.
  if (auto lost = lost_serving_service(*running, *next)) return std::unexpected(std::move(*lost));
  carry_over_process_state(*running, *next);
  return next;
}

std::string service_roots(const App& app) {
  std::string roots;
  for (const ServiceEntry& service : app.services) {
    roots += roots.empty() ? service.root : ", " + service.root;
  }
  return roots;
}

// Runs the check of the configuration against the databases' catalogs.
int run_check(const config::Config& config) {
  auto addresses = resolve_listen_text(config.listen);
  if (!addresses || addresses->empty()) {
    exit_with_message(2, fmt::format("listen {}: {}", config.listen,
                                     addresses ? std::string("no addresses resolved") : addresses.error()));
  }
  register_linked_backends();
  const backend::BackendRegistry registry = backend::build_backend_registry();
  App app;
  if (auto built = build_application(config, addresses->front(), registry, app); !built) {
    std::cerr << built.error() << "\n";
    return 2;
  }
  const CatalogCheckReport report = check_database_catalogs(app);
  for (const std::string& line : report.lines) std::cout << line << "\n";
  std::cout.flush();
  return report.failed ? 1 : 0;
}

asio::awaitable<void> signal_watch() {
  co_await wait_for_signal();
  platform::log_event(log_target, platform::LogLevel::warn, "second signal: exiting at once", {});
  std::fflush(nullptr);
  std::_Exit(0);
}

// The first-signal operation: once the first stop request has come, a second one ends the process.
asio::awaitable<void> stop_signal() {
  co_await wait_for_signal();
  asio::co_spawn(co_await asio::this_coro::executor, signal_watch(), asio::detached);
}

}  // namespace

int run_server(ServeOptions options) {
  // From here an interrupt ends the start-up at once; serving takes the signals over below.
  start_signal_watcher();
  auto loaded = config::load_config(options.config);
  if (!loaded) exit_with_message(2, loaded.error());
  config::Config config = std::move(*loaded);
  apply_overrides(options, config);
  if (options.check) return run_check(config);

  auto telemetry = init_logging(config);
  if (!telemetry) exit_with_message(2, telemetry.error());

  platform::IoContextPool runtime(std::max(1u, std::thread::hardware_concurrency()));

  auto listener = resolve_and_bind(config.listen);
  if (!listener) exit_with_logged_error(1, listener.error());
  auto bound = local_address(listener->get());
  if (!bound) fatal("a bound listener has a local address");
  const SocketAddress listen_address = *bound;

  register_linked_backends();
  auto registry = std::make_shared<const backend::BackendRegistry>(backend::build_backend_registry());
  auto built = launch_server(config, listen_address, *registry);
  if (!built) exit_with_logged_error(1, built.error());
  std::shared_ptr<App> app = std::move(*built);

  log_service_loaded(app->services, app->databases);
  log_databases_unverified(app->databases);
  const std::optional<SocketAddress> health_address = health_listener_address(*app);
  platform::log_event(
      log_target, platform::LogLevel::info, "server built",
      {{"listen", listen_address.to_string()},
       {"services", static_cast<std::uint64_t>(app->services.size())},
       {"health_listener", platform::DebugText{health_address ? fmt::format("Some({})", health_address->to_string())
                                                              : std::string("None")}},
       {"databases", platform::DebugText{databases_debug_text(*app)}},
       {"authenticator", app->http.authenticator_mode},
       {"seeded", platform::DebugText{seeded_debug_text(all_seeded_sets(app->services))}}});

  // Serving takes the signals over before the listening line: from then on an interrupt is a
  // graceful stop, kept until the serving loop waits for it.
  auto reload_trigger = std::make_shared<ReloadTrigger>();
  serve_signals([reload_trigger] { reload_trigger->notify_one(); });

  if (app->services.size() == 1) {
    std::cout << fmt::format("vorel-dezedor-server listening on http://{} (service root {})\n",
                             listen_address.to_string(), app->services.front().root);
  } else {
    std::cout << fmt::format("vorel-dezedor-server listening on http://{} (service roots {})\n",
                             listen_address.to_string(), service_roots(*app));
  }
  std::cout.flush();

  if (!update_check_disabled(config.disable_update_check, std::getenv("VOREL_DEZEDOR_UPDATE_CHECK"))) {
    start_update_notice(runtime.main().get_executor());
  }

  ReloadInput reload{reload_trigger, std::make_shared<const RebuildOperation>(
                                         [options, listen_address, registry, serving_listen = config.listen](
                                             const std::shared_ptr<App>& running) {
                                           return rebuild_application(options, listen_address, serving_listen,
                                                                      *registry, running);
                                         })};

  std::promise<std::expected<std::shared_ptr<App>, std::string>> served;
  auto outcome = served.get_future();
  asio::co_spawn(runtime.main(),
                 serve_main(std::chrono::seconds(config.shutdown.grace_seconds), std::move(app), std::move(*listener),
                            stop_signal, std::move(reload), [&runtime] { return runtime.next_executor(); }),
                 [&served](std::exception_ptr error, std::expected<std::shared_ptr<App>, std::string> result) {
                   if (error) result = std::unexpected("the serve loop failed: " + platform::exception_cause(error));
                   served.set_value(std::move(result));
                 });

  if (auto started = runtime.start("vorel-runtime-worker"); !started) {
    fatal("the OS starts the runtime's threads (the command cannot run otherwise): " + started.error());
  }
  auto result = outcome.get();
  observe::telemetry_flush(*telemetry);
  runtime.stop_and_join();

  if (!result) {
    platform::log_event(log_target, platform::LogLevel::error, result.error(), {});
    return 1;
  }
  result->reset();
  platform::log_event(log_target, platform::LogLevel::info, "stopped", {});
  return 0;
}

}  // namespace vorel::server
