#pragma once
// The settings record a service's OData engine runs under: page size, base URL, the limits and
// the query-shape bounds, worked out from the service section and its resolved limits.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <vorel/config/effective_limits.hpp>
#include <vorel/config/service_section.hpp>
#include <vorel/odata/read_limits.hpp>

namespace vorel::server::service_build {

struct EngineSettings {
  std::optional<std::uint64_t> max_page_size = 1000;
  std::string base_url;  // without trailing slashes
  config::EngineLimits limits;
  std::uint64_t max_batch_response_bytes = 67108864;
  std::uint32_t key_batch = 8192;
  std::uint32_t max_orderby_items = 128;
  std::uint16_t max_lambda_depth = 4;
  bool select_keys = true;  // reads always carry the key columns unless the service opts out
  config::UnboundedResidualMode unbounded_residual = config::UnboundedResidualMode::refuse;
  std::optional<std::uint64_t> timeout_block_seconds = 300;  // nullopt: no query shape is ever blocked
};

/// Returns the built-in settings for a service published at `base_url` (trailing "/" removed).
[[nodiscard]] EngineSettings default_engine_settings(std::string base_url);

/// Returns the engine settings of a service from its section, its public base URL and its
/// resolved limits; refuses a `max_page_size` of 0 with "max_page_size: must be at least 1".
[[nodiscard]] std::expected<EngineSettings, std::string> service_engine_settings(const config::ServiceSection& section,
                                                                                 std::string base_url,
                                                                                 const config::ServiceLimits& limits);

/// Returns the limits the OData engine enforces, taken from the engine settings.
[[nodiscard]] odata::EngineLimits odata_engine_limits(const EngineSettings& settings);

/// The engine settings of a build together with the limits the engine build takes apart.
struct ResolvedEngineSettings {
  EngineSettings settings;
  config::ServiceLimits limits;  // script ceilings left at their defaults; the build reads them on its own
};

/// Works out a service's engine settings in the build's order: the service's `limits` over the
/// top-level ones, the page size, the key-selection flag, the environment overrides, then the
/// minimums. Messages are relative to the service section ("max_page_size: ...", "limits: ...").
[[nodiscard]] std::expected<ResolvedEngineSettings, std::string> resolve_engine_settings(
    const config::ServiceSection& section, std::string base_url, const config::LimitsSection& top_level,
    config::EnvLookup lookup = config::process_env);

}  // namespace vorel::server::service_build
