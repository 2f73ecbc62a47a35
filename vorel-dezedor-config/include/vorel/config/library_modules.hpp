#pragma once
// Gathers the script libraries that `libraries` declares: the `.mjs` files of a directory
// and the modules named one by one.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <vorel/config/resource_sections.hpp>

namespace vorel::config {

struct LibraryModule {
  std::string name;  // the bare name scripts import
  std::filesystem::path path;
  friend bool operator==(const LibraryModule&, const LibraryModule&) = default;
};

/// Lists `dir` (not recursively) and adds `modules` over it, paths joined onto `config_dir`;
/// the result is in ascending byte order of the names.
[[nodiscard]] std::expected<std::vector<LibraryModule>, std::string> collect_library_modules(
    const LibrariesSection& libraries, const std::filesystem::path& config_dir);

}  // namespace vorel::config
