#include "config/configured_root.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "config/text_rules.hpp"

namespace vorel::server {
namespace {

namespace fs = std::filesystem;

std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(std::string(std::strerror(errno)));
  std::error_code kind_error;
  if (fs::is_directory(path, kind_error)) return std::unexpected(std::string(std::strerror(EISDIR)));
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::unexpected(std::string(std::strerror(errno)));
  if (!is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

std::expected<fs::path, std::string> configured_root_path(std::string_view key_path, const RootKeys& keys,
                                                          const fs::path& config_dir, EnvLookup lookup) {
  const int given = int(keys.root.has_value()) + int(keys.root_env.has_value()) + int(keys.root_file.has_value());
  if (given != 1) {
    return std::unexpected(fmt::format("{}: give exactly one of `root`, `root_env` and `root_file`", key_path));
  }
  if (keys.root) return config_dir / *keys.root;
  if (keys.root_env) {
    auto value = lookup(*keys.root_env);
    if (!value || !is_valid_utf8(*value)) {
      return std::unexpected(
          fmt::format("{}.root_env: the environment variable `{}` is not set", key_path, *keys.root_env));
    }
    return fs::path(*value);
  }
  const fs::path file = config_dir / *keys.root_file;
  auto text = read_text_file(file);
  if (!text) return std::unexpected(fmt::format("{}.root_file: {}: {}", key_path, file.string(), text.error()));
  return fs::path(std::string(trim_unicode_space(*text)));
}

}  // namespace vorel::server
