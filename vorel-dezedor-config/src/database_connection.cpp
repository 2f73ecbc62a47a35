#include <vorel/config/database_connection.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include <vorel/config/bounded_file.hpp>

namespace vorel::config {
namespace {

constexpr std::string_view white_space = " \t\n\v\f\r";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(white_space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(white_space) - first + 1);
}

// A variable that is unset or blank counts as not set; the message names it, not its value.
std::expected<std::string, std::string> read_variable(std::string_view name, std::string_view key,
                                                      const std::string& variable) {
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || trim(value).empty()) {
    return std::unexpected(fmt::format("databases.{}.{}: ${} is not set", name, key, variable));
  }
  return std::string(value);
}

std::expected<std::string, std::string> read_secret_file(std::string_view name, std::string_view key,
                                                         const std::string& path,
                                                         const std::filesystem::path& config_dir) {
  const std::filesystem::path full = std::filesystem::path(path).is_relative() ? config_dir / path : std::filesystem::path(path);
  // A secret is one line; it may come through a pipe, so any kind of file but a directory is read.
  auto content = read_bounded_file(full, max_value_file_bytes, FileKinds::any);
  if (!content) {
    const FileReadError& error = content.error();
    return std::unexpected(fmt::format("databases.{}.{}: {}: {}", name, key, full.string(),
                                       error.kind == FileReadError::Kind::system ? std::strerror(error.os_error)
                                                                                 : error.text()));
  }
  return std::string(trim(*content));
}

std::string percent_encode(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (kept) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string optional_text(const std::optional<std::string>& value) {
  return value ? fmt::format("Some({:?})", *value) : std::string("None");
}

template <typename T>
std::string optional_number(const std::optional<T>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

std::string duration_text(const ConfigDuration& duration) {
  return fmt::format("{}.{:09}s", duration.seconds, duration.nanoseconds);
}

std::string optional_duration(const std::optional<ConfigDuration>& value) {
  return value ? fmt::format("Some({})", duration_text(*value)) : std::string("None");
}

std::string_view tls_name(TlsSetting tls) {
  switch (tls) {
    case TlsSetting::disable: return "disable";
    case TlsSetting::prefer: return "prefer";
    case TlsSetting::require: return "require";
    case TlsSetting::verify_ca: return "verify-ca";
    case TlsSetting::verify_full: return "verify-full";
  }
  return "disable";
}

std::string changes_text(const std::optional<ChangesConfig>& changes) {
  if (!changes) return "None";
  if (const auto* word = std::get_if<ChangesSwitch>(&*changes)) {
    return *word == ChangesSwitch::on ? "Some(on)" : "Some(off)";
  }
  if (const auto* flag = std::get_if<bool>(&*changes)) return fmt::format("Some({})", *flag);
  const auto& s = std::get<ChangeSettings>(*changes);
  return fmt::format(
      "Some(ChangeSettings {{ enabled: {}, required: {}, url_env: {}, fence_url_env: {}, slot: {}, publication: {}, "
      "reader_server_id: {}, retention: {}, max_memory: {}, push_interval: {} }})",
      s.enabled, s.required, optional_text(s.url_env), optional_text(s.fence_url_env), optional_text(s.slot),
      optional_text(s.publication), optional_number(s.reader_server_id), duration_text(s.retention), s.max_memory,
      duration_text(s.push_interval));
}

}  // namespace

std::expected<ResolvedConnection, std::string> resolve_database_connection(std::string_view name,
                                                                           const DatabaseSection& section,
                                                                           const std::filesystem::path& config_dir) {
  if (section.url_env) {
    auto url = read_variable(name, "url_env", *section.url_env);
    if (!url) return std::unexpected(std::move(url.error()));
    return ConnectionUrl{.url = std::move(*url), .source = "$" + *section.url_env};
  }
  if (section.url_file) {
    auto url = read_secret_file(name, "url_file", *section.url_file, config_dir);
    if (!url) return std::unexpected(std::move(url.error()));
    return ConnectionUrl{.url = std::move(*url), .source = *section.url_file};
  }
  if (!section.host) return std::monostate{};
  ConnectionParts parts{.host = *section.host, .port = section.port, .user = section.user, .database = section.database};
  if (section.password_env) {
    auto password = read_variable(name, "password_env", *section.password_env);
    if (!password) return std::unexpected(std::move(password.error()));
    parts.password = std::move(*password);
    parts.password_source = "$" + *section.password_env;
  } else if (section.password_file) {
    auto password = read_secret_file(name, "password_file", *section.password_file, config_dir);
    if (!password) return std::unexpected(std::move(password.error()));
    parts.password = std::move(*password);
    parts.password_source = *section.password_file;
  }
  return parts;
}

std::expected<std::string, std::string> connection_url(std::string_view name, const ResolvedConnection& connection,
                                                       std::string_view scheme) {
  if (const auto* url = std::get_if<ConnectionUrl>(&connection)) return url->url;
  const auto* parts = std::get_if<ConnectionParts>(&connection);
  if (parts == nullptr) {
    return std::unexpected(fmt::format(
        "databases.{}: no connection: set `url_env`, `url_file` or the parts form (`host`, `user`, ...)", name));
  }
  std::string text = fmt::format("{}://{}", scheme, percent_encode(parts->user.value_or("")));
  if (parts->password) text += ":" + percent_encode(*parts->password);
  text += "@" + parts->host;
  if (parts->port) text += fmt::format(":{}", *parts->port);
  if (parts->database) text += "/" + percent_encode(*parts->database);
  return text;
}

std::string connection_text(const ResolvedConnection& connection) {
  if (const auto* url = std::get_if<ConnectionUrl>(&connection)) return fmt::format("Url(from {})", url->source);
  const auto* parts = std::get_if<ConnectionParts>(&connection);
  if (parts == nullptr) return "None";
  return fmt::format("Parts {{ host: {:?}, port: {}, user: {}, password: {}, database: {} }}", parts->host,
                     optional_number(parts->port), optional_text(parts->user),
                     parts->password_source ? fmt::format("Some(from {})", *parts->password_source)
                                            : std::string("None"),
                     optional_text(parts->database));
}

std::string settings_text(const DatabaseSection& s) {
  return fmt::format(
      "DatabaseSection {{ kind: {:?}, url_env: {}, url_file: {}, host: {}, port: {}, user: {}, password_env: {}, "
      "password_file: {}, database: {}, tls: {}, ca_file: {}, tls_strict: {}, schema: {}, setup: {}, collation: {}, "
      "read_only: {}, required: {}, retry: RetrySection {{ initial: {}, max: {} }}, pool: PoolSection {{ max: {}, "
      "min_idle: {}, connect_timeout: {}, checkout_timeout: {} }}, options: {}, changes: {} }}",
      s.kind, optional_text(s.url_env), optional_text(s.url_file), optional_text(s.host), optional_number(s.port),
      optional_text(s.user), optional_text(s.password_env), optional_text(s.password_file), optional_text(s.database),
      s.tls ? fmt::format("Some({})", tls_name(*s.tls)) : std::string("None"), optional_text(s.ca_file), s.tls_strict,
      optional_text(s.schema), s.setup == Setup::recreate ? "recreate" : "existing", optional_text(s.collation),
      s.read_only, s.required, duration_text(s.retry.initial), duration_text(s.retry.max), optional_number(s.pool.max),
      optional_number(s.pool.min_idle), optional_duration(s.pool.connect_timeout),
      optional_duration(s.pool.checkout_timeout),
      s.options ? fmt::format("Some({})", platform::to_json_text(*s.options)) : std::string("None"),
      changes_text(s.changes));
}

std::string settings_text_without_changes(const DatabaseSection& section) {
  DatabaseSection copy = section;
  copy.changes.reset();
  return settings_text(copy);
}

}  // namespace vorel::config
