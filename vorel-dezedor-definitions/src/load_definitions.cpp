#include <vorel/definitions/load_definitions.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include <vorel/config/bounded_file.hpp>
#include <vorel/definitions/parse.hpp>
#include <vorel/definitions/resolve.hpp>
#include <vorel/definitions/yaml_definition.hpp>
#include <vorel/platform/log.hpp>
#include <vorel/platform/utf8_text.hpp>

#include "resolve/definition_checks.hpp"

namespace vorel::definitions {
namespace {

constexpr std::string_view log_target = "vorel_dezedor_server::model";

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto read = config::read_bounded_file(path, config::max_definition_file_bytes);
  if (!read) return std::unexpected(read.error().text());
  std::string content = std::move(*read);
  if (!platform::is_valid_utf8(content)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return content;
}

std::string debug_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : names[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace

bool is_xml_definition_name(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  return name.size() >= 7 && name.ends_with(".ds.xml");
}

std::expected<DefinitionSet, std::string> load_service_definitions(std::span<const std::filesystem::path> files) {
  DefinitionSet set;
  set.files.assign(files.begin(), files.end());
  for (const std::filesystem::path& path : files) {
    const std::string shown = path.string();
    auto text = read_text_file(path);
    if (!text) return std::unexpected(fmt::format("{}: {}", shown, text.error()));

    definitions::DataSourceDefinition definition;
    if (is_xml_definition_name(path)) {
      auto parsed = definitions::parse_ds_xml(*text);
      if (!parsed) return std::unexpected(fmt::format("{}: {}", shown, definitions::to_text(parsed.error())));
      definition = std::move(*parsed);
    } else {
      auto parsed = read_yaml_definition(*text);
      if (!parsed) return std::unexpected(fmt::format("{}: {}", shown, definitions::to_text(parsed.error())));
      definition = std::move(*parsed);
    }
    const auto [entry, added] = set.sources.try_emplace(definition.id, path);
    if (!added) {
      return std::unexpected(
          fmt::format("DataSource `{}` is defined twice: {} and {}", definition.id, entry->second.string(), shown));
    }
    set.definitions.push_back(std::move(definition));
  }

  const std::vector<std::string> unresolved = definitions::resolve_definitions(set.definitions);
  if (!unresolved.empty()) {
    platform::log_event(log_target, platform::LogLevel::warn, "definitions reference DataSources the service does not have",
                        {{"unresolved", platform::DebugText{debug_list(unresolved)}}});
  }
  if (auto failure = check_foreign_keys(set)) return std::unexpected(std::move(*failure));

  for (definitions::DataSourceDefinition& definition : set.definitions) {
    definitions::apply_definition_pass(definition, definitions::complete_display_fields);
    definitions::apply_definition_pass(definition, definitions::complete_audit_and_file_fields);
  }
  return set;
}

}  // namespace vorel::definitions
