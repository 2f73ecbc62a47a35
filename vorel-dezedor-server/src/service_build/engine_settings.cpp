#include "service_build/engine_settings.hpp"

#include <utility>

namespace vorel::server::service_build {

EngineSettings default_engine_settings(std::string base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  EngineSettings settings;
  settings.base_url = std::move(base_url);
  return settings;
}

std::expected<EngineSettings, std::string> service_engine_settings(const ServiceSection& section,
                                                                   std::string base_url,
                                                                   const ServiceLimits& limits) {
  EngineSettings settings = default_engine_settings(std::move(base_url));
  if (section.max_page_size) {
    // The setting belongs to the service section, so its message has no `limits.` prefix.
    if (*section.max_page_size == 0) return std::unexpected(std::string("max_page_size: must be at least 1"));
    settings.max_page_size = *section.max_page_size;
  }
  if (section.select_without_keys) settings.select_keys = false;
  settings.limits = limits.engine;
  settings.unbounded_residual = limits.unbounded_residual;
  settings.max_batch_response_bytes = limits.max_batch_response_bytes;
  settings.key_batch = limits.key_batch;
  settings.max_orderby_items = limits.max_orderby_items;
  settings.max_lambda_depth = limits.max_lambda_depth;
  return settings;
}

}  // namespace vorel::server::service_build
