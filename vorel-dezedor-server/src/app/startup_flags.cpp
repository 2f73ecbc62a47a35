#include "app/startup_flags.hpp"

namespace vorel::server {

std::expected<StartupFlags, std::string> effective_startup_flags(StartupFlags configured, config::EnvLookup lookup) {
  auto databases = config::read_env_flag("VOREL_DEZEDOR_REQUIRE_DATABASES", lookup);
  if (!databases) return std::unexpected(std::move(databases.error()));
  auto tls = config::read_env_flag("VOREL_DEZEDOR_REQUIRE_TLS", lookup);
  if (!tls) return std::unexpected(std::move(tls.error()));
  return StartupFlags{.require_databases = databases->value_or(configured.require_databases),
                      .require_tls = tls->value_or(configured.require_tls)};
}

}  // namespace vorel::server
