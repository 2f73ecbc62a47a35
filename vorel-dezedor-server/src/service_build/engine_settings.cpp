#include "service_build/engine_settings.hpp"

#include <utility>

namespace vorel::server::service_build {

namespace {

std::expected<void, std::string> check_page_size(const config::ServiceSection& section) {
  // The setting belongs to the service section, so its message has no `limits.` prefix.
  if (section.max_page_size && *section.max_page_size == 0) {
    return std::unexpected(std::string("max_page_size: must be at least 1"));
  }
  return {};
}

}  // namespace

EngineSettings default_engine_settings(std::string base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  EngineSettings settings;
  settings.base_url = std::move(base_url);
  return settings;
}

std::expected<EngineSettings, std::string> service_engine_settings(const config::ServiceSection& section,
                                                                   std::string base_url,
                                                                   const config::ServiceLimits& limits) {
  EngineSettings settings = default_engine_settings(std::move(base_url));
  if (auto checked = check_page_size(section); !checked) return std::unexpected(std::move(checked.error()));
  if (section.max_page_size) settings.max_page_size = *section.max_page_size;
  if (section.select_without_keys) settings.select_keys = false;
  settings.limits = limits.engine;
  settings.unbounded_residual = limits.unbounded_residual;
  settings.max_batch_response_bytes = limits.max_batch_response_bytes;
  settings.key_batch = limits.key_batch;
  settings.max_orderby_items = limits.max_orderby_items;
  settings.max_lambda_depth = limits.max_lambda_depth;
  settings.timeout_block_seconds = limits.timeout_block_seconds;
  return settings;
}

odata::EngineLimits odata_engine_limits(const EngineSettings& settings) {
  const config::EngineLimits& engine = settings.limits;
  return odata::EngineLimits{
      .max_lambda_depth = settings.max_lambda_depth,
      .max_list_items = engine.max_in_set,
      .max_orderby_items = settings.max_orderby_items,
      .max_insert_rows = engine.max_insert_rows,
      .max_batch_size = engine.max_batch_size,
      .max_batch_response_bytes = settings.max_batch_response_bytes,
      .key_batch = settings.key_batch,
      .unbounded_residual = settings.unbounded_residual == config::UnboundedResidualMode::warn ? odata::UnboundedResidual::warn
                                                                                       : odata::UnboundedResidual::refuse,
      .statement_timeout = {engine.statement_timeout.seconds, engine.statement_timeout.nanoseconds},
      .request_deadline = {engine.request_deadline.seconds, engine.request_deadline.nanoseconds},
      .residual_rows = engine.residual_rows,
      .max_traverse_nodes = engine.max_traverse_nodes,
      .max_traverse_rows = engine.max_traverse_rows,
      .max_traverse_depth = engine.max_traverse_depth,
      .select_keys = settings.select_keys,
      .timeout_block_seconds = settings.timeout_block_seconds,
  };
}

std::expected<ResolvedEngineSettings, std::string> resolve_engine_settings(const config::ServiceSection& section,
                                                                          std::string base_url,
                                                                          const config::LimitsSection& top_level,
                                                                          config::EnvLookup lookup) {
  const config::LimitsSection merged = config::merge_service_limits(section.limits, top_level);
  // The page size is the service section's own setting and is judged before any limit.
  if (auto checked = check_page_size(section); !checked) return std::unexpected(std::move(checked.error()));
  auto limits = config::resolve_merged_limits(merged, lookup);
  if (!limits) return std::unexpected(std::move(limits.error()));
  auto settings = service_engine_settings(section, std::move(base_url), *limits);
  if (!settings) return std::unexpected(std::move(settings.error()));
  return ResolvedEngineSettings{.settings = std::move(*settings), .limits = std::move(*limits)};
}

}  // namespace vorel::server::service_build
