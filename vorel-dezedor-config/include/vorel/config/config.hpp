#pragma once
// The typed configuration document: 24 keys and the directory of the file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <vorel/config/auth_section.hpp>
#include <vorel/config/database_section.hpp>
#include <vorel/config/process_sections.hpp>
#include <vorel/config/resource_sections.hpp>
#include <vorel/config/service_section.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::config {

struct Config {
  std::string listen = "127.0.0.1:8080";
  std::map<std::string, ServiceSection> services;  // ascending byte order of the names
  std::map<std::string, DatabaseSection> databases;
  StartupSection startup;
  LimitsSection limits;
  AuthSection auth;
  std::optional<CorsSection> cors;
  RequestFactsSection request_facts;
  I18nSection i18n;
  MetadataSection metadata;
  LogSection log;
  ShutdownSection shutdown;
  bool disable_update_check = false;
  ScriptsSection scripts;
  std::map<std::string, platform::Json> http;  // read as connections when they are built
  std::map<std::string, ReactionSection> reactions;
  std::map<std::string, JobSection> jobs;
  std::map<std::string, FilesConnection> files;
  std::map<std::string, StreamStoreSection> stream_stores;
  LibrariesSection libraries;
  ObservabilitySection observability;
  HealthSection health;
  ObserveSection observe;
  ExplainSection explain;
  std::filesystem::path config_dir;  // the file's directory as the caller's path gives it
};

/// Reads, parses and checks the configuration file; the error is one message that starts with the path.
[[nodiscard]] std::expected<Config, std::string> load_config(const std::filesystem::path& path);

/// Parses and checks configuration text as if read from `path` (used by load_config and by tests).
[[nodiscard]] std::expected<Config, std::string> parse_config(std::string_view text,
                                                              const std::filesystem::path& path);


}  // namespace vorel::config
