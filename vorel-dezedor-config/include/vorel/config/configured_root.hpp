#pragma once
// The directory a `root`, `root_env` or `root_file` key names, shared by file connections
// and stream stores.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/config/env_settings.hpp>

namespace vorel::config {

struct RootKeys {
  const std::optional<std::string>& root;
  const std::optional<std::string>& root_env;
  const std::optional<std::string>& root_file;
};

/// Forms the directory path from the one key given; messages start with `key_path`
/// ("files.<name>", "stream_stores.<name>"). Nothing on the file system is checked.
[[nodiscard]] std::expected<std::filesystem::path, std::string> configured_root_path(
    std::string_view key_path, const RootKeys& keys, const std::filesystem::path& config_dir,
    EnvLookup lookup = process_env);

}  // namespace vorel::config
