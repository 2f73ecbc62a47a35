#pragma once
// The rule declarations a service's `rules` file gives, ready to be compiled with the model.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/config/rules_file.hpp>

namespace vorel::server::service_build {

/// Returns `setting` as it is when absolute, else joined to the configuration file's directory.
[[nodiscard]] std::filesystem::path resolve_service_file(const std::filesystem::path& base_directory,
                                                        std::string_view setting);

/// Returns "service.rules: <message>".
[[nodiscard]] std::string rules_file_error(std::string_view message);

/// Loads the rules file a service names, in file order; no `rules` setting gives no rules.
/// Fails with "service.rules: <path>: <reason>".
[[nodiscard]] std::expected<std::vector<config::RuleEntry>, std::string> load_service_rules(
    const std::filesystem::path& base_directory, const std::optional<std::string>& rules);

}  // namespace vorel::server::service_build
