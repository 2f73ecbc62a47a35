#pragma once
// Resolves the `files` connections into the registry that script hosts and reactions share.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <vorel/config/env_settings.hpp>
#include <vorel/config/resource_sections.hpp>

namespace vorel::config {

enum class FilesMode : std::uint8_t { read, read_write };

struct ResolvedFilesConnection {
  std::string name;
  std::filesystem::path root;  // canonical: absolute, links resolved
  FilesMode mode = FilesMode::read;
  std::vector<std::vector<std::string>> include;  // each pattern split at "/"
  std::uint64_t max_file_bytes = 10485760;
  std::uint64_t max_list_entries = 10000;
  bool follow_symlinks = false;
};

using FilesConnections = std::map<std::string, ResolvedFilesConnection>;

/// Checks every connection in name order, then makes each root canonical; the first failure
/// is the one message. Writes one "files connection" event per resolved connection.
[[nodiscard]] std::expected<FilesConnections, std::string> build_files_connections(
    const std::map<std::string, FilesConnection>& files, const std::filesystem::path& config_dir,
    EnvLookup lookup = process_env);

}  // namespace vorel::config
