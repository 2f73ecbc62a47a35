#include <vorel/config/files_connections.hpp>

#include <system_error>

#include <fmt/format.h>

#include <vorel/config/configured_root.hpp>
#include <vorel/platform/log.hpp>

namespace vorel::config {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view log_target = "vorel_dezedor_server::files";

std::vector<std::string> split_pattern(const std::string& pattern) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (std::size_t slash = pattern.find('/'); slash != std::string::npos; slash = pattern.find('/', start)) {
    segments.push_back(pattern.substr(start, slash - start));
    start = slash + 1;
  }
  segments.push_back(pattern.substr(start));
  return segments;
}

std::expected<std::uint64_t, std::string> at_least_one(const std::string& name, std::string_view key,
                                                       const std::optional<std::uint64_t>& value,
                                                       std::uint64_t fallback) {
  if (!value) return fallback;
  if (*value == 0) return std::unexpected(fmt::format("files.{}.{}: must be at least 1", name, key));
  return *value;
}

// Steps that need nothing of the file system but the root key's own source.
std::expected<ResolvedFilesConnection, std::string> check_connection(const std::string& name,
                                                                     const FilesConnection& section,
                                                                     const fs::path& config_dir, EnvLookup lookup) {
  ResolvedFilesConnection resolved{.name = name};
  auto root = configured_root_path(fmt::format("files.{}", name),
                                   {section.root, section.root_env, section.root_file}, config_dir, lookup);
  if (!root) return std::unexpected(std::move(root.error()));
  resolved.root = std::move(*root);

  if (section.mode && *section.mode == "read_write") {
    resolved.mode = FilesMode::read_write;
  } else if (section.mode && *section.mode != "read") {
    return std::unexpected(fmt::format("files.{}.mode: `{}` is not a mode (read, read_write)", name, *section.mode));
  }
  if (section.poll_ms == 0u || section.settle_ms == 0u || section.reconcile_ms == 0u) {
    return std::unexpected(fmt::format("files.{}: `poll_ms`, `settle_ms` and `reconcile_ms` must be at least 1", name));
  }
  auto max_file_bytes = at_least_one(name, "max_file_bytes", section.max_file_bytes, 10485760);
  if (!max_file_bytes) return std::unexpected(std::move(max_file_bytes.error()));
  auto max_list_entries = at_least_one(name, "max_list_entries", section.max_list_entries, 10000);
  if (!max_list_entries) return std::unexpected(std::move(max_list_entries.error()));
  resolved.max_file_bytes = *max_file_bytes;
  resolved.max_list_entries = *max_list_entries;
  resolved.follow_symlinks = section.follow_symlinks;
  for (const auto& pattern : section.include) resolved.include.push_back(split_pattern(pattern));
  return resolved;
}

}  // namespace

std::expected<FilesConnections, std::string> build_files_connections(const std::map<std::string, FilesConnection>& files,
                                                                     const fs::path& config_dir, EnvLookup lookup) {
  FilesConnections connections;
  for (const auto& [name, section] : files) {
    auto checked = check_connection(name, section, config_dir, lookup);
    if (!checked) return std::unexpected(std::move(checked.error()));
    connections.emplace(name, std::move(*checked));
  }
  // Roots are made canonical only once every connection's keys have passed. The log shows each
  // root as the configuration resolved it, before links were followed.
  std::map<std::string, fs::path> resolved_roots;
  for (auto& [name, connection] : connections) {
    resolved_roots.emplace(name, connection.root);
    std::error_code error;
    fs::path canonical = fs::canonical(connection.root, error);
    if (error) {
      return std::unexpected(fmt::format("files.{}.root: {}: {}", name, connection.root.string(), error.message()));
    }
    std::error_code kind_error;
    if (!fs::is_directory(canonical, kind_error) || kind_error) {
      return std::unexpected(fmt::format("files.{}.root: {} is not a directory", name, connection.root.string()));
    }
    connection.root = std::move(canonical);
  }
  for (const auto& [name, connection] : connections) {
    platform::log_event(log_target, platform::LogLevel::info, "files connection",
                        {{"connection", name},
                         {"root", resolved_roots.at(name).string()},
                         {"mode", std::string(connection.mode == FilesMode::read ? "Read" : "ReadWrite")}});
  }
  return connections;
}

}  // namespace vorel::config
