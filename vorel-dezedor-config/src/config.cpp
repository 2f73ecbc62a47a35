#include <vorel/config/config.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include <vorel/config/bounded_file.hpp>
#include <vorel/config/config_checks.hpp>
#include <vorel/config/env_settings.hpp>

#include "section_readers.hpp"
#include "text_rules.hpp"

namespace vorel::config {
namespace {

CheckResult check_process_limits(const Config& config) {
  if (config.observe.max_plan_shapes < 1 || config.observe.max_plan_shapes > 100000) {
    return std::unexpected(std::string("observe.max_plan_shapes: between 1 and 100000"));
  }
  const std::array<std::pair<const char*, const std::optional<std::uint64_t>*>, 3> positive = {{
      {"max_connections", &config.limits.max_connections},
      {"max_in_flight", &config.limits.max_in_flight},
      {"max_batch_response_bytes", &config.limits.max_batch_response_bytes},
  }};
  for (const auto& [name, value] : positive) {
    if (*value && **value == 0) return std::unexpected(fmt::format("limits.{}: must be at least 1", name));
  }
  return {};
}

CheckResult check_auth_kind_keys(const AuthSection& auth) {
  if (auth.kind != AuthSection::Kind::fixed && (auth.user || !auth.roles.empty())) {
    return std::unexpected(std::string("auth.user and auth.roles apply to `kind: fixed` only"));
  }
  if (auth.kind != AuthSection::Kind::dev_headers && (auth.user_header || auth.roles_header)) {
    return std::unexpected(std::string("auth.user_header and auth.roles_header apply to `kind: dev-headers` only"));
  }
  return {};
}

CheckResult check_presentation(const Config& config) {
  if (config.cors && config.cors->allow_credentials &&
      std::find(config.cors->allowed_origins.begin(), config.cors->allowed_origins.end(), "*") !=
          config.cors->allowed_origins.end()) {
    return std::unexpected(std::string("cors: `allow_credentials` cannot be combined with origin `*`"));
  }
  if (config.i18n.default_language && !config.i18n.messages.contains(*config.i18n.default_language)) {
    return std::unexpected(fmt::format("i18n.default: no messages file for `{}`", *config.i18n.default_language));
  }
  if (config.log.level) {
    constexpr std::array<std::string_view, 5> levels = {"error", "warn", "info", "debug", "trace"};
    if (std::find(levels.begin(), levels.end(), *config.log.level) == levels.end()) {
      return std::unexpected(fmt::format("log.level: unknown level `{}`", *config.log.level));
    }
  }
  const std::array<std::pair<const char*, const std::optional<std::string>*>, 3> exporters = {{
      {"traces_exporter", &config.observability.traces_exporter},
      {"metrics_exporter", &config.observability.metrics_exporter},
      {"logs_exporter", &config.observability.logs_exporter},
  }};
  for (const auto& [key, text] : exporters) {
    if (!*text) continue;
    if (auto parsed = parse_exporter_list(**text); !parsed) {
      return std::unexpected(fmt::format("observability.{}: {}", key, parsed.error()));
    }
  }
  return {};
}

// The load-time checks, in their fixed order; the first failure is the one reported.
CheckResult check_config(const Config& config) {
  if (auto checked = check_process_limits(config); !checked) return checked;
  if (auto checked = validate_services_and_limits(config); !checked) return checked;
  if (auto checked = validate_databases(config); !checked) return checked;
  for (const char* name : {"VOREL_DEZEDOR_REQUIRE_DATABASES", "VOREL_DEZEDOR_REQUIRE_TLS"}) {
    if (auto flag = read_env_flag(name); !flag) return std::unexpected(flag.error());
  }
  if (auto checked = check_auth_kind_keys(config.auth); !checked) return checked;
  if (auto checked = validate_auth(config); !checked) return checked;
  return check_presentation(config);
}

}  // namespace

std::expected<Config, std::string> parse_config(std::string_view text, const std::filesystem::path& path) {
  const std::string prefix = path.string();
  const auto fail = [&](std::string_view message) { return std::unexpected(fmt::format("{}: {}", prefix, message)); };
  if (!platform::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  auto document = yaml::parse_document(text);
  if (!document) return fail(document.error());
  yaml::ReadContext context(*document);
  // A text without a document reads as an empty top-level mapping (its root is empty).
  auto config = visit_config(yaml::Value(context, document->root(), {}));
  if (!config) return fail(config.error().message);
  config->config_dir = path.parent_path();
  for (auto& [name, service] : config->services) {
    if (service.root.empty()) service.root = "/" + name;
  }
  if (auto checked = check_config(*config); !checked) return fail(checked.error());
  return std::move(*config);
}

std::expected<Config, std::string> load_config(const std::filesystem::path& path) {
  auto os_error = [&](int error) {
    return std::unexpected(fmt::format("{}: {} (os error {})", path.string(), std::strerror(error), error));
  };
  auto text = read_bounded_file(path, max_config_file_bytes);
  if (!text) {
    if (text.error().kind == FileReadError::Kind::system) return os_error(text.error().os_error);
    return std::unexpected(fmt::format("{}: {}", path.string(), text.error().text()));
  }
  return parse_config(*text, path);
}


}  // namespace vorel::config
