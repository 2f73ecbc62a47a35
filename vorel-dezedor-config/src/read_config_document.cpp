#include <array>
#include <string_view>

#include "section_readers.hpp"

namespace vorel::config {

ReadResult<Config> visit_config(const Value& root) {
  Config config;
  constexpr std::array<std::string_view, 24> keys = {
      "listen",  "services",  "databases", "startup",       "limits",    "auth",
      "cors",    "request_facts", "i18n",  "metadata",      "log",       "shutdown",
      "disable_update_check", "scripts", "http", "reactions", "jobs",   "files",
      "stream_stores", "libraries", "observability", "health", "observe", "explain"};
  if (!root.is_empty() && !(root.is_scalar() && root.node().plain && root.node().text.empty()) && !root.is_mapping()) {
    return std::unexpected(root.type_error("struct Config"));
  }
  bool has_listen = false, has_services = false, has_databases = false;
  auto read = yaml::read_record(root, "Config", keys, [&](std::string_view key, const Value& value) -> ReadResult<void> {
    if (key == "listen") {
      has_listen = true;
      return assign(yaml::read_text(value), config.listen);
    }
    if (key == "services") {
      has_services = true;
      return assign(yaml::read_named_map<ServiceSection>(value, read_service_section), config.services);
    }
    if (key == "databases") {
      has_databases = true;
      return assign(yaml::read_named_map<DatabaseSection>(value, read_database_section), config.databases);
    }
    if (key == "startup") return assign(read_startup_section(value), config.startup);
    if (key == "limits") return assign(read_limits_section(value), config.limits);
    if (key == "auth") return assign(read_auth_section(value), config.auth);
    if (key == "cors") return assign(read_cors_section(value), config.cors);
    if (key == "request_facts") return assign(read_request_facts_section(value), config.request_facts);
    if (key == "i18n") return assign(read_i18n_section(value), config.i18n);
    if (key == "metadata") return assign(read_metadata_section(value), config.metadata);
    if (key == "log") return assign(read_log_section(value), config.log);
    if (key == "shutdown") return assign(read_shutdown_section(value), config.shutdown);
    if (key == "disable_update_check") return assign(yaml::read_bool(value), config.disable_update_check);
    if (key == "scripts") return assign(read_scripts_section(value), config.scripts);
    if (key == "http") {
      return assign(yaml::read_named_map<platform::Json>(value, yaml::read_untyped_value), config.http);
    }
    if (key == "reactions") {
      return assign(yaml::read_named_map<ReactionSection>(value, read_reaction_section), config.reactions);
    }
    if (key == "jobs") return assign(yaml::read_named_map<JobSection>(value, read_job_section), config.jobs);
    if (key == "files") return assign(yaml::read_named_map<FilesConnection>(value, read_files_connection), config.files);
    if (key == "stream_stores") {
      return assign(yaml::read_named_map<StreamStoreSection>(value, read_stream_store_section), config.stream_stores);
    }
    if (key == "libraries") return assign(read_libraries_section(value), config.libraries);
    if (key == "observability") return assign(read_observability_section(value), config.observability);
    if (key == "health") return assign(read_health_section(value), config.health);
    if (key == "observe") return assign(read_observe_section(value), config.observe);
    return assign(read_explain_section(value), config.explain);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!has_listen) config.listen = "127.0.0.1:8080";
  if (!has_services) return std::unexpected(yaml::missing_field(root, "services"));
  if (!has_databases) return std::unexpected(yaml::missing_field(root, "databases"));
  return config;
}

}  // namespace vorel::config
