#include <vorel/config/definition_discovery.hpp>

#include <algorithm>

#include <fmt/format.h>

#include "text_rules.hpp"

namespace vorel::config {

bool is_definition_file_name(std::string_view name) {
  return name.ends_with(".ds.xml") || name.ends_with(".ds.yaml") || name.ends_with(".ds.yml");
}

std::expected<std::vector<std::filesystem::path>, std::string> discover_definition_files(
    const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  if (error) return std::unexpected(fmt::format("{}: {}", directory.string(), error.message()));
  std::vector<std::filesystem::path> files;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;  // a failed step leaves nothing further to list
    std::error_code status_error;
    // Links are followed: a link to a file counts, a link that leads nowhere does not.
    const auto status = entries->status(status_error);
    if (status_error || std::filesystem::is_directory(status) || !std::filesystem::exists(status)) continue;
    const std::string name = entries->path().filename().string();
    if (!platform::is_valid_utf8(name) || !is_definition_file_name(name)) continue;
    files.push_back(entries->path());
  }
  std::stable_sort(files.begin(), files.end());
  if (files.empty()) return std::unexpected(fmt::format("{}: no .ds.xml or .ds.yaml files", directory.string()));
  return files;
}

}  // namespace vorel::config
