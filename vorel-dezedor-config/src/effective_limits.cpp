#include <vorel/config/effective_limits.hpp>

#include <limits>

#include <fmt/format.h>

#include <vorel/config/config_checks.hpp>

namespace vorel::config {
namespace {

template <class T>
void take_unset(std::optional<T>& target, const std::optional<T>& fallback) {
  if (!target) target = fallback;
}

ConfigDuration milliseconds(std::uint64_t ms) {
  return {ms / 1000, static_cast<std::uint32_t>((ms % 1000) * 1'000'000)};
}

std::expected<std::optional<std::uint64_t>, std::string> read_u32_env(std::string_view name, EnvLookup lookup) {
  auto value = read_positive_env(name, lookup);
  if (!value) return value;
  if (*value && **value > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(fmt::format("{}: {} is too large", name, **value));
  }
  return value;
}

std::expected<void, std::string> at_least_one(std::string_view key, std::uint64_t value) {
  if (value >= 1) return {};
  return std::unexpected(fmt::format("limits.{}: must be at least 1", key));
}

}  // namespace

LimitsSection merge_service_limits(const LimitsSection& service, const LimitsSection& top_level) {
  LimitsSection merged = service;
  take_unset(merged.residual_rows, top_level.residual_rows);
  take_unset(merged.max_insert_rows, top_level.max_insert_rows);
  take_unset(merged.max_batch_size, top_level.max_batch_size);
  take_unset(merged.max_expand_depth, top_level.max_expand_depth);
  take_unset(merged.max_in_set, top_level.max_in_set);
  take_unset(merged.request_deadline_ms, top_level.request_deadline_ms);
  take_unset(merged.statement_timeout_ms, top_level.statement_timeout_ms);
  take_unset(merged.max_traverse_depth, top_level.max_traverse_depth);
  take_unset(merged.max_traverse_nodes, top_level.max_traverse_nodes);
  take_unset(merged.max_traverse_rows, top_level.max_traverse_rows);
  take_unset(merged.max_body_bytes, top_level.max_body_bytes);
  take_unset(merged.unbounded_residual, top_level.unbounded_residual);
  take_unset(merged.key_batch, top_level.key_batch);
  take_unset(merged.max_orderby_items, top_level.max_orderby_items);
  take_unset(merged.max_lambda_depth, top_level.max_lambda_depth);
  take_unset(merged.max_connections, top_level.max_connections);
  take_unset(merged.max_in_flight, top_level.max_in_flight);
  take_unset(merged.max_batch_response_bytes, top_level.max_batch_response_bytes);
  take_unset(merged.timeout_block_seconds, top_level.timeout_block_seconds);
  return merged;
}

std::expected<EngineLimits, std::string> resolve_engine_limits(const LimitsSection& merged, EnvLookup lookup) {
  auto residual_rows = read_positive_env("VOREL_DEZEDOR_RESIDUAL_ROWS", lookup);
  if (!residual_rows) return std::unexpected(std::move(residual_rows.error()));
  auto max_insert_rows = read_u32_env("VOREL_DEZEDOR_MAX_INSERT_ROWS", lookup);
  if (!max_insert_rows) return std::unexpected(std::move(max_insert_rows.error()));
  auto max_queue_ops = read_u32_env("VOREL_DEZEDOR_MAX_QUEUE_OPS", lookup);
  if (!max_queue_ops) return std::unexpected(std::move(max_queue_ops.error()));

  EngineLimits limits;
  if (merged.request_deadline_ms) limits.request_deadline = milliseconds(*merged.request_deadline_ms);
  if (merged.statement_timeout_ms) limits.statement_timeout = milliseconds(*merged.statement_timeout_ms);
  // A configured value wins; the environment only replaces the built-in default.
  limits.residual_rows = merged.residual_rows.value_or(residual_rows->value_or(limits.residual_rows));
  limits.max_insert_rows =
      merged.max_insert_rows.value_or(static_cast<std::uint32_t>(max_insert_rows->value_or(limits.max_insert_rows)));
  limits.max_batch_size =
      merged.max_batch_size.value_or(static_cast<std::uint32_t>(max_queue_ops->value_or(limits.max_batch_size)));
  limits.max_in_set = merged.max_in_set.value_or(limits.max_in_set);
  limits.max_traverse_depth = merged.max_traverse_depth.value_or(limits.max_traverse_depth);
  limits.max_traverse_nodes = merged.max_traverse_nodes.value_or(limits.max_traverse_nodes);
  limits.max_traverse_rows = merged.max_traverse_rows.value_or(limits.max_traverse_rows);
  limits.max_expand_depth = merged.max_expand_depth.value_or(limits.max_expand_depth);
  return limits;
}

std::expected<ServiceLimits, std::string> resolve_merged_limits(const LimitsSection& merged, EnvLookup lookup) {
  ServiceLimits limits;
  auto engine = resolve_engine_limits(merged, lookup);
  if (!engine) return std::unexpected(fmt::format("limits: {}", engine.error()));
  limits.engine = *engine;
  limits.max_body_bytes = merged.max_body_bytes.value_or(limits.max_body_bytes);
  limits.unbounded_residual = merged.unbounded_residual.value_or(limits.unbounded_residual);

  limits.max_batch_response_bytes = merged.max_batch_response_bytes.value_or(limits.max_batch_response_bytes);
  if (auto checked = at_least_one("max_batch_response_bytes", limits.max_batch_response_bytes); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const std::int64_t block_seconds = merged.timeout_block_seconds.value_or(300);
  limits.timeout_block_seconds =
      block_seconds > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(block_seconds)) : std::nullopt;
  limits.key_batch = merged.key_batch.value_or(limits.key_batch);
  if (auto checked = at_least_one("key_batch", limits.key_batch); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  limits.max_orderby_items = merged.max_orderby_items.value_or(limits.max_orderby_items);
  if (auto checked = at_least_one("max_orderby_items", limits.max_orderby_items); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  limits.max_lambda_depth = merged.max_lambda_depth.value_or(limits.max_lambda_depth);
  if (auto checked = at_least_one("max_lambda_depth", limits.max_lambda_depth); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return limits;
}

std::expected<ServiceLimits, std::string> resolve_service_limits(const Config& config, std::string_view name,
                                                                 EnvLookup lookup) {
  const auto fail = [&](std::string_view message) {
    return std::unexpected(qualify_service_message(name, message));
  };
  const auto service = config.services.find(std::string(name));
  const LimitsSection own = service == config.services.end() ? LimitsSection{} : service->second.limits;

  auto ceilings = resolve_script_ceilings(config.scripts.ceilings);
  if (!ceilings) return fail(ceilings.error());
  auto limits = resolve_merged_limits(merge_service_limits(own, config.limits), lookup);
  if (!limits) return fail(limits.error());
  limits->script_ceilings = *ceilings;
  return limits;
}

}  // namespace vorel::config
