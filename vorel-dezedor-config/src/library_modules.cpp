#include <vorel/config/library_modules.hpp>

#include <map>
#include <system_error>

#include <fmt/format.h>

#include "text_rules.hpp"

namespace vorel::config {
namespace {

namespace fs = std::filesystem;

std::string dir_failure(const fs::path& dir, const std::error_code& error) {
  return fmt::format("libraries.dir: {}: {}", dir.string(), error.message());
}

// A library file is `<name>.mjs`, the extension in lower case and a name before it.
std::optional<std::string> library_name(const std::string& file_name) {
  constexpr std::string_view extension = ".mjs";
  if (file_name.size() <= extension.size() || !file_name.ends_with(extension)) return std::nullopt;
  std::string name = file_name.substr(0, file_name.size() - extension.size());
  if (!platform::is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace

std::expected<std::vector<LibraryModule>, std::string> collect_library_modules(const LibrariesSection& libraries,
                                                                               const fs::path& config_dir) {
  std::map<std::string, fs::path> found;
  if (libraries.dir) {
    const fs::path dir = config_dir / *libraries.dir;
    std::error_code error;
    fs::directory_iterator entries(dir, error);
    if (error) return std::unexpected(dir_failure(dir, error));
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
      if (error) return std::unexpected(dir_failure(dir, error));
      auto name = library_name(entries->path().filename().string());
      if (!name) continue;
      // status() follows links: a link to a regular file counts, a dangling one is passed over.
      std::error_code kind_error;
      if (!entries->is_regular_file(kind_error) || kind_error) continue;
      found.insert_or_assign(std::move(*name), entries->path());
    }
    if (error) return std::unexpected(dir_failure(dir, error));
  }
  for (const auto& [name, file] : libraries.modules) found.insert_or_assign(name, config_dir / file);

  std::vector<LibraryModule> modules;
  modules.reserve(found.size());
  for (auto& [name, path] : found) modules.push_back({name, std::move(path)});
  return modules;
}

}  // namespace vorel::config
