#pragma once
// The typed configuration document. This holds the keys the serving process reads today;
// the full document with every section and check grows here.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <vorel/platform/log.hpp>

namespace vorel::server {

struct LimitsSection {
  std::optional<std::uint64_t> request_deadline_ms;
  std::optional<std::uint64_t> max_connections;
  std::optional<std::uint64_t> max_in_flight;
  std::optional<std::uint64_t> max_batch_response_bytes;
};

struct ServiceSection {
  std::string root;
  std::optional<std::string> public_url;
  LimitsSection limits;
};

struct DatabaseSection {
  std::string kind;
};

struct HealthSection {
  std::optional<std::uint16_t> port;
  std::optional<std::string> host;
  std::optional<bool> enabled;
  bool metrics_on_service_port = false;
};

struct ShutdownSection {
  std::uint64_t grace_seconds = 30;
  std::uint64_t ready_delay_seconds = 0;
};

struct LogSection {
  platform::LogFormat format = platform::LogFormat::json;
  std::optional<std::string> level;
};

struct Config {
  std::string listen = "127.0.0.1:8080";
  std::map<std::string, ServiceSection> services;  // ascending byte order of the names
  std::map<std::string, DatabaseSection> databases;
  LimitsSection limits;
  LogSection log;
  ShutdownSection shutdown;
  bool disable_update_check = false;
  HealthSection health;
  std::filesystem::path config_dir;
};

/// Reads, parses and checks the configuration file; the error is one message that starts with the path.
[[nodiscard]] std::expected<Config, std::string> load_config(const std::filesystem::path& path);

/// Parses configuration text as if read from `path` (used by load_config and by tests).
[[nodiscard]] std::expected<Config, std::string> parse_config(std::string_view text,
                                                              const std::filesystem::path& path);

/// Returns the request deadline in force for a service: its own limit, the top-level one, or 60 s.
[[nodiscard]] std::uint64_t effective_request_deadline_ms(const Config& config, const ServiceSection& service);

}  // namespace vorel::server
