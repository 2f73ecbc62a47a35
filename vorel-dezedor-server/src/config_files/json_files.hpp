#pragma once
// The JSON files the application build reads itself: message catalogs and seed files.
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/platform/json.hpp>

namespace vorel::server {

/// Language -> (message key -> text), both in byte order.
using MessageCatalogs = std::map<std::string, std::map<std::string, std::string>>;

/// Entity set name -> row objects, in byte order of the names.
using SeedFile = std::map<std::string, std::vector<platform::JsonObject>>;

/// Returns `path` when absolute, else `path` joined to the configuration directory.
[[nodiscard]] std::filesystem::path resolve_config_path(const std::filesystem::path& config_dir,
                                                        std::string_view path);

/// Reads every catalog of `i18n.messages`; the first failure names the joined path.
[[nodiscard]] std::expected<std::shared_ptr<const MessageCatalogs>, std::string> read_message_catalogs(
    const std::filesystem::path& config_dir, const std::map<std::string, std::string>& messages);

/// Reads one seed file; the failure names the path (the caller names the `seed` setting).
[[nodiscard]] std::expected<SeedFile, std::string> read_seed_file(const std::filesystem::path& path);

}  // namespace vorel::server
