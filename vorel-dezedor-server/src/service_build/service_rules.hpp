#pragma once
// The rule declarations a service's `rules` file gives, ready to be compiled with the model.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/config/config_checks.hpp>
#include <vorel/config/rules_file.hpp>

namespace vorel::server::service_build {

/// Returns `setting` as it is when absolute, else joined to the configuration file's directory.
[[nodiscard]] std::filesystem::path resolve_service_file(const std::filesystem::path& base_directory,
                                                        std::string_view setting);

/// Loads the rules file a service names, in file order; no `rules` setting gives no rules.
/// Fails on the setting `rules` with "<path>: <reason>".
[[nodiscard]] std::expected<std::vector<config::RuleEntry>, config::ServiceSettingRefusal> load_service_rules(
    const std::filesystem::path& base_directory, const std::optional<std::string>& rules);

}  // namespace vorel::server::service_build
