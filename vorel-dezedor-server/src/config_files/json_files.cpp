#include "config_files/json_files.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <vorel/platform/utf8_text.hpp>

namespace vorel::server {
namespace {

// A directory, a failed read and text that is not UTF-8 are read failures, reported with the path
// rather than as a document of the wrong form.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  std::error_code kind_error;
  if (std::filesystem::is_directory(path, kind_error)) {
    return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(EISDIR)));
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  std::string content = std::move(text).str();
  if (!platform::is_valid_utf8(content)) {
    return std::unexpected(fmt::format("{}: stream did not contain valid UTF-8", path.string()));
  }
  return content;
}

// The reader's description with the line and column where reading stopped.
std::string describe(std::string_view text, const platform::JsonError& error) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < error.offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return fmt::format("{} at line {} column {}", error.message, line, column);
}

std::expected<platform::Json, std::string> parse_object(std::string_view text) {
  auto parsed = platform::parse_json(text, {.duplicate_members = platform::JsonDuplicateMembers::keep_last});
  if (!parsed) return std::unexpected(describe(text, parsed.error()));
  if (!parsed->is_object()) return std::unexpected(std::string("the document is not an object at line 1 column 1"));
  return std::move(*parsed);
}

}  // namespace

std::filesystem::path resolve_config_path(const std::filesystem::path& config_dir, std::string_view path) {
  std::filesystem::path given(path);
  return given.is_absolute() ? given : config_dir / given;
}

std::expected<std::shared_ptr<const MessageCatalogs>, std::string> read_message_catalogs(
    const std::filesystem::path& config_dir, const std::map<std::string, std::string>& messages) {
  auto catalogs = std::make_shared<MessageCatalogs>();
  for (const auto& [language, written] : messages) {
    const std::filesystem::path path = resolve_config_path(config_dir, written);
    auto text = read_whole_file(path);
    if (!text) return std::unexpected(std::move(text.error()));
    const auto refuse = [&](std::string_view why) {
      return std::unexpected(fmt::format("{}: expected an object of strings: {}", path.string(), why));
    };
    auto document = parse_object(*text);
    if (!document) return refuse(document.error());
    auto& catalog = (*catalogs)[language];
    for (const platform::JsonMember& member : *document->if_object()) {
      const std::string* value = member.value.if_string();
      if (value == nullptr) return refuse(fmt::format("the value of `{}` is not a string", member.name));
      catalog[member.name] = *value;
    }
  }
  return catalogs;
}

std::expected<SeedFile, std::string> read_seed_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto refuse = [&](std::string_view why) {
    return std::unexpected(
        fmt::format("{}: expected an object of entity set name to array of objects: {}", path.string(), why));
  };
  auto document = parse_object(*text);
  if (!document) return refuse(document.error());
  SeedFile seed;
  for (platform::JsonMember& member : *document->if_object()) {
    platform::JsonArray* rows = member.value.if_array();
    if (rows == nullptr) return refuse(fmt::format("the value of `{}` is not an array", member.name));
    std::vector<platform::JsonObject> objects;
    objects.reserve(rows->size());
    for (std::size_t i = 0; i < rows->size(); ++i) {
      platform::JsonObject* row = (*rows)[i].if_object();
      if (row == nullptr) return refuse(fmt::format("`{}`[{}] is not an object", member.name, i));
      // Within a row a repeated property keeps its last value, like the members of the file.
      objects.push_back(std::move(*row));
    }
    seed[member.name] = std::move(objects);
  }
  return seed;
}

}  // namespace vorel::server
