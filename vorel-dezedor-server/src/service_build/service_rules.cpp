#include "service_build/service_rules.hpp"

#include <fmt/format.h>

namespace vorel::server::service_build {

std::filesystem::path resolve_service_file(const std::filesystem::path& base_directory, std::string_view setting) {
  const std::filesystem::path path(setting);
  if (path.is_absolute()) return path;
  return base_directory / path;
}

std::expected<std::vector<config::RuleEntry>, config::ServiceSettingRefusal> load_service_rules(
    const std::filesystem::path& base_directory, const std::optional<std::string>& rules) {
  if (!rules) return std::vector<config::RuleEntry>{};
  auto file = config::load_rules_file(resolve_service_file(base_directory, *rules));
  if (!file) return std::unexpected(config::ServiceSettingRefusal{"rules", std::move(file.error())});
  return std::move(file->rules);
}

}  // namespace vorel::server::service_build
