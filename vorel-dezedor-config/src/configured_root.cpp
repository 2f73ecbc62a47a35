#include <vorel/config/configured_root.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include <vorel/config/bounded_file.hpp>

#include "text_rules.hpp"

namespace vorel::config {
namespace {

namespace fs = std::filesystem;

std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  // The file holds one path; it may come through a pipe, so any kind of file but a directory is read.
  auto read = read_bounded_file(path, max_value_file_bytes, FileKinds::any);
  if (!read) {
    const FileReadError& error = read.error();
    return std::unexpected(error.kind == FileReadError::Kind::system ? std::string(std::strerror(error.os_error))
                                                                      : error.text());
  }
  std::string text = std::move(*read);
  if (!platform::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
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
    if (!value || !platform::is_valid_utf8(*value)) {
      return std::unexpected(
          fmt::format("{}.root_env: the environment variable `{}` is not set", key_path, *keys.root_env));
    }
    return fs::path(*value);
  }
  const fs::path file = config_dir / *keys.root_file;
  auto text = read_text_file(file);
  if (!text) return std::unexpected(fmt::format("{}.root_file: {}: {}", key_path, file.string(), text.error()));
  return fs::path(std::string(platform::trim_unicode_space(*text)));
}

}  // namespace vorel::config
