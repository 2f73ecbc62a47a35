#include "config/config.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

namespace vorel::server {
namespace {

constexpr std::array<std::string_view, 24> top_level_keys = {
    "listen",  "services",  "databases",     "startup",     "limits",  "auth",
    "cors",    "request_facts", "i18n",      "metadata",    "log",     "shutdown",
    "disable_update_check", "scripts", "http", "reactions", "jobs",    "files",
    "stream_stores", "libraries", "observability", "health", "observe", "explain"};

// A reading failure with the dotted path of the value at fault.
struct ReadError {
  std::string message;
};

std::string position_suffix(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  if (mark.line < 0 || (mark.line == 0 && mark.column == 0)) {
    return {};
  }
  return fmt::format(" at line {} column {}", mark.line + 1, mark.column + 1);
}

std::string with_path(std::string_view path, std::string_view message) {
  return path.empty() ? std::string(message) : fmt::format("{}: {}", path, message);
}

std::string found_text(const YAML::Node& node) {
  if (node.IsSequence()) return "sequence";
  if (node.IsMap()) return "map";
  if (node.IsNull()) return "unit value";
  return fmt::format("string \"{}\"", node.Scalar());
}

ReadError type_error(std::string_view path, const YAML::Node& node, std::string_view expected) {
  return {with_path(path, fmt::format("invalid type: {}, expected {}{}", found_text(node), expected,
                                      position_suffix(node)))};
}

std::expected<std::string, ReadError> read_text(std::string_view path, const YAML::Node& node) {
  if (!node.IsScalar() && !node.IsNull()) {
    return std::unexpected(type_error(path, node, "a string"));
  }
  return node.IsNull() ? std::string() : node.Scalar();
}

std::expected<bool, ReadError> read_bool(std::string_view path, const YAML::Node& node) {
  if (node.IsScalar() && node.Tag() == "?") {
    const std::string& word = node.Scalar();
    if (word == "true" || word == "True" || word == "TRUE") return true;
    if (word == "false" || word == "False" || word == "FALSE") return false;
  }
  return std::unexpected(type_error(path, node, "a boolean"));
}

std::expected<std::uint64_t, ReadError> read_u64(std::string_view path, const YAML::Node& node) {
  if (node.IsScalar() && node.Tag() == "?") {
    const std::string& text = node.Scalar();
    std::uint64_t value = 0;
    bool ok = !text.empty();
    for (char c : text) {
      if (c < '0' || c > '9' || value > (UINT64_MAX - (c - '0')) / 10) {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok) return value;
  }
  return std::unexpected(type_error(path, node, "u64"));
}

template <class Visit>
std::expected<void, ReadError> read_record(std::string_view path, const YAML::Node& node,
                                           std::string_view record_name, Visit visit) {
  if (!node || (node.IsNull() && node.Tag() == "?" && node.Scalar().empty())) {
    return {};
  }
  if (!node.IsMap()) {
    return std::unexpected(type_error(path, node, fmt::format("struct {}", record_name)));
  }
  for (const auto& entry : node) {
    const std::string key = entry.first.as<std::string>();
    const std::string key_path = path.empty() ? key : fmt::format("{}.{}", path, key);
    if (auto result = visit(key, key_path, entry.second); !result) {
      return result;
    }
  }
  return {};
}

std::expected<void, ReadError> read_limits(std::string_view path, const YAML::Node& node, LimitsSection& limits) {
  return read_record(path, node, "LimitsSection",
                     [&](const std::string& key, const std::string& key_path,
                         const YAML::Node& value) -> std::expected<void, ReadError> {
                       std::optional<std::uint64_t>* slot = nullptr;
                       if (key == "request_deadline_ms") slot = &limits.request_deadline_ms;
                       if (key == "max_connections") slot = &limits.max_connections;
                       if (key == "max_in_flight") slot = &limits.max_in_flight;
                       if (key == "max_batch_response_bytes") slot = &limits.max_batch_response_bytes;
                       if (slot == nullptr || (value.IsNull() && value.Tag() != "!")) {
                         return {};  // other limits are read where they take effect
                       }
                       auto number = read_u64(key_path, value);
                       if (!number) return std::unexpected(number.error());
                       *slot = *number;
                       return {};
                     });
}

std::expected<ServiceSection, ReadError> read_service(std::string_view path, const YAML::Node& node) {
  ServiceSection service;
  auto read = read_record(path, node, "ServiceSection",
                          [&](const std::string& key, const std::string& key_path,
                              const YAML::Node& value) -> std::expected<void, ReadError> {
                            if (key == "root") {
                              auto text = read_text(key_path, value);
                              if (!text) return std::unexpected(text.error());
                              service.root = *text;
                            } else if (key == "public_url") {
                              if (value.IsNull()) return {};
                              auto text = read_text(key_path, value);
                              if (!text) return std::unexpected(text.error());
                              service.public_url = *text;
                            } else if (key == "limits") {
                              return read_limits(key_path, value, service.limits);
                            }
                            return {};
                          });
  if (!read) return std::unexpected(read.error());
  return service;
}

template <class Entry, class ReadEntry>
std::expected<std::map<std::string, Entry>, ReadError> read_named_map(std::string_view path, const YAML::Node& node,
                                                                      ReadEntry read_entry) {
  std::map<std::string, Entry> entries;
  if (node.IsNull() && node.Tag() == "?" && node.Scalar().empty()) {
    return entries;
  }
  if (!node.IsMap()) {
    return std::unexpected(type_error(path, node, "a map"));
  }
  for (const auto& entry : node) {
    if (!entry.first.IsScalar()) {
      return std::unexpected(type_error(path, entry.first, "a string"));
    }
    const std::string name = entry.first.Scalar();
    auto value = read_entry(fmt::format("{}.{}", path, name), entry.second);
    if (!value) return std::unexpected(value.error());
    entries.insert_or_assign(name, std::move(*value));
  }
  return entries;
}

std::expected<Config, ReadError> visit_config(const YAML::Node& root) {
  Config config;
  bool has_services = false;
  bool has_databases = false;
  if (root && !root.IsNull() && !root.IsMap()) {
    return std::unexpected(type_error("", root, "struct Config"));
  }
  std::array<bool, top_level_keys.size()> seen{};
  if (root && root.IsMap()) {
    for (const auto& entry : root) {
      if (!entry.first.IsScalar()) {
        return std::unexpected(type_error("", entry.first, "field identifier"));
      }
      const std::string key = entry.first.Scalar();
      const auto* found = std::find(top_level_keys.begin(), top_level_keys.end(), key);
      if (found == top_level_keys.end()) {
        std::string expected = "one of ";
        for (std::size_t i = 0; i < top_level_keys.size(); ++i) {
          expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", top_level_keys[i]);
        }
        return std::unexpected(
            ReadError{fmt::format("unknown field `{}`, expected {}{}", key, expected, position_suffix(entry.first))});
      }
      const auto index = static_cast<std::size_t>(found - top_level_keys.begin());
      if (seen[index]) {
        return std::unexpected(ReadError{fmt::format("duplicate field `{}`{}", key, position_suffix(root))});
      }
      seen[index] = true;
      const YAML::Node& value = entry.second;
      std::expected<void, ReadError> read;
      if (key == "listen") {
        auto text = read_text(key, value);
        if (!text) return std::unexpected(text.error());
        config.listen = *text;
      } else if (key == "services") {
        has_services = true;
        auto services = read_named_map<ServiceSection>(key, value, read_service);
        if (!services) return std::unexpected(services.error());
        config.services = std::move(*services);
      } else if (key == "databases") {
        has_databases = true;
        auto databases = read_named_map<DatabaseSection>(
            key, value, [](std::string_view path, const YAML::Node& node) -> std::expected<DatabaseSection, ReadError> {
              DatabaseSection database;
              auto read = read_record(path, node, "DatabaseSection",
                                      [&](const std::string& field, const std::string& field_path,
                                          const YAML::Node& field_value) -> std::expected<void, ReadError> {
                                        if (field != "kind") return {};
                                        auto text = read_text(field_path, field_value);
                                        if (!text) return std::unexpected(text.error());
                                        database.kind = *text;
                                        return {};
                                      });
              if (!read) return std::unexpected(read.error());
              return database;
            });
        if (!databases) return std::unexpected(databases.error());
        config.databases = std::move(*databases);
      } else if (key == "limits") {
        read = read_limits(key, value, config.limits);
      } else if (key == "disable_update_check") {
        auto flag = read_bool(key, value);
        if (!flag) return std::unexpected(flag.error());
        config.disable_update_check = *flag;
      } else if (key == "shutdown") {
        read = read_record(key, value, "ShutdownSection",
                           [&](const std::string& field, const std::string& field_path,
                               const YAML::Node& field_value) -> std::expected<void, ReadError> {
                             std::uint64_t* slot = field == "grace_seconds"         ? &config.shutdown.grace_seconds
                                                   : field == "ready_delay_seconds" ? &config.shutdown.ready_delay_seconds
                                                                                    : nullptr;
                             if (slot == nullptr) {
                               return std::unexpected(ReadError{with_path(
                                   field_path, fmt::format("unknown field `{}`, expected `grace_seconds` or "
                                                           "`ready_delay_seconds`{}",
                                                           field, position_suffix(field_value)))});
                             }
                             auto number = read_u64(field_path, field_value);
                             if (!number) return std::unexpected(number.error());
                             *slot = *number;
                             return {};
                           });
      } else if (key == "log") {
        read = read_record(key, value, "LogSection",
                           [&](const std::string& field, const std::string& field_path,
                               const YAML::Node& field_value) -> std::expected<void, ReadError> {
                             auto text = read_text(field_path, field_value);
                             if (!text) return std::unexpected(text.error());
                             if (field == "level") {
                               config.log.level = *text;
                             } else if (field == "format") {
                               if (*text == "json") {
                                 config.log.format = platform::LogFormat::json;
                               } else if (*text == "text") {
                                 config.log.format = platform::LogFormat::text;
                               } else {
                                 return std::unexpected(ReadError{with_path(
                                     field_path, fmt::format("unknown variant `{}`, expected `json` or `text`{}", *text,
                                                             position_suffix(field_value)))});
                               }
                             }
                             return {};
                           });
      } else if (key == "health") {
        read = read_record(key, value, "HealthSection",
                           [&](const std::string& field, const std::string& field_path,
                               const YAML::Node& field_value) -> std::expected<void, ReadError> {
                             if (field_value.IsNull()) return {};
                             if (field == "port") {
                               auto number = read_u64(field_path, field_value);
                               if (!number || *number > 65535) {
                                 return std::unexpected(type_error(field_path, field_value, "u16"));
                               }
                               config.health.port = static_cast<std::uint16_t>(*number);
                             } else if (field == "host") {
                               auto text = read_text(field_path, field_value);
                               if (!text) return std::unexpected(text.error());
                               config.health.host = *text;
                             } else if (field == "enabled" || field == "metrics_on_service_port") {
                               auto flag = read_bool(field_path, field_value);
                               if (!flag) return std::unexpected(flag.error());
                               if (field == "enabled") {
                                 config.health.enabled = *flag;
                               } else {
                                 config.health.metrics_on_service_port = *flag;
                               }
                             }
                             return {};
                           });
      }
      // The remaining sections are accepted here and read by the subsystems that own them.
      if (!read) return std::unexpected(read.error());
    }
  }
  if (!has_services) return std::unexpected(ReadError{"missing field `services`"});
  if (!has_databases) return std::unexpected(ReadError{"missing field `databases`"});
  return config;
}

std::expected<void, std::string> check_config(const Config& config) {
  if (config.services.empty()) {
    return std::unexpected("services: name at least one service");
  }
  const std::pair<const char*, const std::optional<std::uint64_t>*> positive_limits[] = {
      {"max_connections", &config.limits.max_connections},
      {"max_in_flight", &config.limits.max_in_flight},
      {"max_batch_response_bytes", &config.limits.max_batch_response_bytes},
  };
  for (const auto& [name, value] : positive_limits) {
    if (value->has_value() && **value == 0) {
      return std::unexpected(fmt::format("limits.{}: must be at least 1", name));
    }
  }
  for (const auto& [name, service] : config.services) {
    const std::pair<const char*, bool> process_wide[] = {
        {"max_connections", service.limits.max_connections.has_value()},
        {"max_in_flight", service.limits.max_in_flight.has_value()},
    };
    for (const auto& [key, present] : process_wide) {
      if (present) {
        return std::unexpected(
            fmt::format("limits.{}: set it in the top-level `limits`; it covers the whole process", key));
      }
    }
  }
  if (config.log.level) {
    constexpr std::string_view levels[] = {"error", "warn", "info", "debug", "trace"};
    if (std::find(std::begin(levels), std::end(levels), *config.log.level) == std::end(levels)) {
      return std::unexpected(fmt::format("log.level: unknown level `{}`", *config.log.level));
    }
  }
  return {};
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  while (i < text.size()) {
    const unsigned char lead = bytes[i];
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::expected<Config, std::string> parse_config(std::string_view text, const std::filesystem::path& path) {
  const std::string prefix = path.string();
  if (!is_valid_utf8(text)) {
    return std::unexpected(fmt::format("{}: stream did not contain valid UTF-8", prefix));
  }
  std::vector<YAML::Node> documents;
  try {
    documents = YAML::LoadAll(std::string(text));
  } catch (const YAML::Exception& error) {
    return std::unexpected(fmt::format("{}: {} at line {} column {}", prefix, error.msg, error.mark.line + 1,
                                       error.mark.column + 1));
  }
  if (documents.size() > 1) {
    return std::unexpected(
        fmt::format("{}: deserializing from YAML containing more than one document is not supported", prefix));
  }
  std::expected<Config, ReadError> config = [&]() -> std::expected<Config, ReadError> {
    try {
      return visit_config(documents.empty() ? YAML::Node() : documents.front());
    } catch (const YAML::Exception& error) {
      return std::unexpected(ReadError{error.what()});
    }
  }();
  if (!config) {
    return std::unexpected(fmt::format("{}: {}", prefix, config.error().message));
  }
  config->config_dir = path.parent_path();
  for (auto& [name, service] : config->services) {
    if (service.root.empty()) {
      service.root = "/" + name;
    }
  }
  if (auto checked = check_config(*config); !checked) {
    return std::unexpected(fmt::format("{}: {}", prefix, checked.error()));
  }
  return std::move(*config);
}

std::expected<Config, std::string> load_config(const std::filesystem::path& path) {
  auto os_error = [&](int error) {
    return std::unexpected(fmt::format("{}: {} (os error {})", path.string(), std::strerror(error), error));
  };
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    return os_error(EISDIR);
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return os_error(errno);
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    return os_error(errno);
  }
  return parse_config(text.str(), path);
}

std::uint64_t effective_request_deadline_ms(const Config& config, const ServiceSection& service) {
  return service.limits.request_deadline_ms.value_or(config.limits.request_deadline_ms.value_or(60000));
}

}  // namespace vorel::server
