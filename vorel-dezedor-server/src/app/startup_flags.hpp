#pragma once
// The start-up strictness settings after their environment overrides.
#include <expected>
#include <string>

#include <vorel/config/env_settings.hpp>

namespace vorel::server {

struct StartupFlags {
  bool require_databases = false;
  bool require_tls = false;
};

/// Applies VOREL_DEZEDOR_REQUIRE_DATABASES, then VOREL_DEZEDOR_REQUIRE_TLS, over the configured
/// values; the first bad value ends it with its message.
[[nodiscard]] std::expected<StartupFlags, std::string> effective_startup_flags(StartupFlags configured,
                                                                             config::EnvLookup lookup = config::process_env);

}  // namespace vorel::server
