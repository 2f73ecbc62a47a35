#pragma once
// The limits in force for one service: its own `limits` over the top-level ones, then the
// environment overrides of three built-in defaults, then the built-in defaults.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/config/config.hpp>
#include <vorel/config/durations.hpp>
#include <vorel/config/env_settings.hpp>
#include <vorel/config/script_limits.hpp>

namespace vorel::config {

/// Returns the record whose every key is the service's value when set, else the top-level one.
[[nodiscard]] LimitsSection merge_service_limits(const LimitsSection& service, const LimitsSection& top_level);

/// The limits the engine enforces for one service.
struct EngineLimits {
  ConfigDuration request_deadline{60, 0};
  ConfigDuration statement_timeout{30, 0};
  std::uint64_t residual_rows = 50000;
  // A hierarchy walk reaches at most this many keys and gives at most this many rows.
  std::uint64_t max_traverse_nodes = 50000;
  std::uint64_t max_traverse_rows = 50000;
  std::uint32_t max_in_set = 10000;
  std::uint32_t max_batch_size = 1000;
  std::uint32_t max_insert_rows = 10000;
  std::uint32_t max_traverse_depth = 64;
  std::uint16_t max_expand_depth = 8;
  friend bool operator==(const EngineLimits&, const EngineLimits&) = default;
};

/// Resolves the engine limits of a merged record. The three override variables are always
/// read, so a malformed one fails even where the configuration sets the key; the error is the
/// variable's own message.
[[nodiscard]] std::expected<EngineLimits, std::string> resolve_engine_limits(const LimitsSection& merged,
                                                                             EnvLookup lookup = process_env);

/// Every per-service limit in force, with the lower bounds checked.
struct ServiceLimits {
  EngineLimits engine;
  ScriptLimits script_ceilings = default_ceilings;
  std::uint64_t max_body_bytes = 16777216;
  UnboundedResidualMode unbounded_residual = UnboundedResidualMode::refuse;
  std::uint64_t max_batch_response_bytes = 67108864;
  std::optional<std::uint64_t> timeout_block_seconds = 300;  // nullopt: no shape is ever blocked
  std::uint32_t key_batch = 8192;
  std::uint32_t max_orderby_items = 128;
  std::uint16_t max_lambda_depth = 4;
};

/// Resolves every limit of a merged record but the script ceilings, which stay at their
/// defaults: the engine limits (a failure reads "limits: <text>"), then the minimums
/// ("limits.key_batch: must be at least 1"). Messages are relative to the service section.
[[nodiscard]] std::expected<ServiceLimits, std::string> resolve_merged_limits(const LimitsSection& merged,
                                                                              EnvLookup lookup = process_env);

/// Works out the limits of the service `name` of `config`; the message names the service
/// ("services.<name>: limits: ...").
[[nodiscard]] std::expected<ServiceLimits, std::string> resolve_service_limits(const Config& config,
                                                                               std::string_view name,
                                                                               EnvLookup lookup = process_env);

}  // namespace vorel::config
