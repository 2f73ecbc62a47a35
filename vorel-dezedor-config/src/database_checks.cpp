#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include <vorel/config/config_checks.hpp>
#include <vorel/platform/ascii_case.hpp>

#include "text_rules.hpp"

namespace vorel::config {
namespace {

// Checks of one entry that are written "databases.<name>: <message>".
CheckResult check_entry(const DatabaseSection& db) {
  const int forms = int(db.url_env.has_value()) + int(db.url_file.has_value()) + int(db.host.has_value());
  if (forms > 1) return std::unexpected(std::string("name one of `url_env`, `url_file` or `host` (the parts form)"));
  if (!db.host && (db.port || db.user || db.password_env || db.password_file)) {
    return std::unexpected(std::string("`port`, `user` and the password keys belong to the parts form, which needs `host`"));
  }
  if (db.host && !db.user) return std::unexpected(std::string("the parts form needs `user`"));
  if (db.password_env && db.password_file) {
    return std::unexpected(std::string("name one of `password_env` or `password_file`"));
  }
  if (db.schema && db.schema->empty()) return std::unexpected(std::string("`schema` must not be empty"));
  if (db.ca_file && db.tls != TlsSetting::verify_ca && db.tls != TlsSetting::verify_full) {
    return std::unexpected(std::string("`ca_file` applies to `tls: verify-ca` and `tls: verify-full`"));
  }
  if (db.collation && db.collation->empty()) return std::unexpected(std::string("`collation` must not be empty"));
  if (db.database && db.database->empty()) return std::unexpected(std::string("`database` must not be empty"));
  if (db.retry.initial.is_zero() || db.retry.max < db.retry.initial) {
    return std::unexpected(std::string("`retry`: `initial` must be above zero and `max` at least `initial`"));
  }
  if (db.changes) {
    if (auto changes = check_change_settings(resolve_change_settings(db.changes)); !changes) return changes;
  }
  return check_pool_section(db.pool);
}

// The keys of a tracked database's `changes` that only one way of capturing changes reads; their
// messages carry their own full path.
CheckResult check_capture_keys(std::string_view name, const ChangeSettings& settings, ChangeCapture capture) {
  if (capture == ChangeCapture::replication_slot) {
    if (settings.reader_server_id) {
      return std::unexpected(fmt::format("databases.{}.changes.reader_server_id is only for MariaDB", name));
    }
    if (auto slot = check_slot_namespace(name, settings.slot); !slot) {
      return std::unexpected(fmt::format("databases.{}.changes.{}", name, slot.error()));
    }
    return {};
  }
  const std::array<std::pair<std::string_view, bool>, 3> postgres_only = {{
      {"slot", settings.slot.has_value()},
      {"publication", settings.publication.has_value()},
      {"fence_url_env", settings.fence_url_env.has_value()},
  }};
  for (const auto& [key, given] : postgres_only) {
    if (given) return std::unexpected(fmt::format("databases.{}.changes.{} is only for PostgreSQL", name, key));
  }
  if (capture == ChangeCapture::binlog_reader) {
    if (!settings.reader_server_id || *settings.reader_server_id == 0) {
      return std::unexpected(
          fmt::format("databases.{}.changes.reader_server_id must be a positive MariaDB reader ID", name));
    }
  } else if (settings.reader_server_id) {
    return std::unexpected(fmt::format("databases.{}.changes.reader_server_id is only for MariaDB", name));
  }
  return {};
}

bool is_slot_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

CheckResult check_change_settings(const std::optional<ChangeSettings>& settings) {
  if (!settings) return {};
  if (settings->retention.is_zero() || settings->max_memory == 0 || settings->push_interval.is_zero()) {
    return std::unexpected(std::string("changes: `retention`, `max_memory` and `push_interval` must be positive"));
  }
  for (const auto* name : {&settings->url_env, &settings->fence_url_env, &settings->slot, &settings->publication}) {
    if (*name && platform::trim_unicode_space(**name).empty()) {
      return std::unexpected(std::string("changes: publication, slot and credential variable names must be nonempty"));
    }
  }
  return {};
}

CheckResult check_pool_section(const PoolSection& pool) {
  if (pool.max && *pool.max == 0) return std::unexpected(std::string("pool.max must be at least 1"));
  if (pool.max && pool.min_idle && *pool.min_idle > *pool.max) {
    return std::unexpected(fmt::format("pool.min_idle ({}) is more than pool.max ({})", *pool.min_idle, *pool.max));
  }
  return {};
}

std::expected<std::string, std::string> check_slot_namespace(std::string_view database,
                                                             const std::optional<std::string>& slot) {
  const std::string refusal = "slot: use a namespace of 1 to 24 lowercase letters, digits or underscores";
  std::string space;
  if (slot) {
    std::string_view rest = *slot;
    if (rest.starts_with("vorel_")) rest.remove_prefix(6);
    if (rest.empty() || rest.size() > 24) return std::unexpected(refusal);
    space = std::string(rest);
  } else {
    for (const char c : database) space.push_back(c == '-' ? '_' : platform::ascii_lower(c));
    if (space.size() > 24) space.resize(24);
    if (space.empty()) return std::unexpected(refusal);
  }
  for (char c : space) {
    if (!is_slot_character(c)) return std::unexpected(refusal);
  }
  return space;
}

CheckResult validate_databases(const Config& config) {
  if (config.databases.empty()) return std::unexpected(std::string("databases: name at least one database"));
  for (const auto& [name, db] : config.databases) {
    if (!is_simple_name(name)) {
      return std::unexpected(fmt::format("databases: `{}` is not a database name (letters, digits, `_` and `-`)", name));
    }
    if (auto entry = check_entry(db); !entry) return std::unexpected(fmt::format("databases.{}: {}", name, entry.error()));
    if (resolve_change_settings(db.changes) && db.setup == Setup::recreate) {
      return std::unexpected(fmt::format("databases.{}.changes: use setup: existing on a tracked database", name));
    }
  }
  for (const auto& [name, service] : config.services) {
    if (service.database && !config.databases.contains(*service.database)) {
      return std::unexpected(
          fmt::format("services.{}.database: `{}` is not a configured database", name, *service.database));
    }
  }
  return {};
}

CheckResult check_change_capture_keys(const Config& config, const ChangeCaptureOf& capture_of) {
  for (const auto& [name, db] : config.databases) {
    if (auto settings = resolve_change_settings(db.changes)) {
      if (auto keys = check_capture_keys(name, *settings, capture_of(db.kind)); !keys) return keys;
    }
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> resolve_catalog_namespace(
    std::string_view name, const DatabaseSection& database, const NamespaceFacts& facts,
    const std::optional<std::string>& connection_url) {
  if (!facts.has_schemas) {
    if (database.schema) {
      return std::unexpected(fmt::format("databases.{}.schema: `{}` has no schemas", name, database.kind));
    }
    return std::optional<std::string>();
  }
  if (database.schema) return database.schema;
  if (facts.default_schema) return facts.default_schema;
  if (database.database) return database.database;
  if (connection_url) {
    const std::size_t scheme_end = connection_url->find("://");
    if (scheme_end != std::string::npos) {
      const std::size_t slash = connection_url->find('/', scheme_end + 3);
      if (slash != std::string::npos) {
        const std::string rest = connection_url->substr(slash + 1);
        const std::string named = rest.substr(0, rest.find_first_of("?#"));
        if (!named.empty()) return std::optional<std::string>(named);
      }
    }
  }
  return std::unexpected(
      fmt::format("databases.{}: {} needs `database` or `schema` (or a URL that names a database)", name, database.kind));
}

}  // namespace vorel::config
