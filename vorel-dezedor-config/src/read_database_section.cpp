#include <array>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "section_readers.hpp"

namespace vorel::config {
namespace {

using yaml::read_bool;
using yaml::read_optional_text;
using yaml::read_record;
using yaml::read_text;

ReadResult<RetrySection> read_retry_section(const Value& value) {
  RetrySection section;
  constexpr std::array<std::string_view, 2> keys = {"initial", "max"};
  auto read = read_record(value, "RetrySection", keys, [&](std::string_view key, const Value& field) {
    return assign(read_duration_text(field), key == "initial" ? section.initial : section.max);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<PoolSection> read_pool_section(const Value& value) {
  PoolSection section;
  constexpr std::array<std::string_view, 4> keys = {"max", "min_idle", "connect_timeout", "checkout_timeout"};
  auto read = read_record(value, "PoolSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "max") return assign_optional_unsigned(field, section.max, "u32");
    if (key == "min_idle") return assign_optional_unsigned(field, section.min_idle, "u32");
    auto& slot = key == "connect_timeout" ? section.connect_timeout : section.checkout_timeout;
    if (field.is_null()) {
      slot.reset();
      return {};
    }
    return assign(read_duration_text(field), slot);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

// A text of the record form of `changes`: numbers and booleans are not texts there.
ReadResult<std::optional<std::string>> read_change_name(const Value& value, bool nullable) {
  if (nullable && value.is_null()) return std::optional<std::string>();
  auto text = yaml::read_strict_string(value);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

ReadResult<ConfigDuration> read_duration_value(const Value& value) {
  auto text = yaml::read_strict_string(value);
  if (!text) return std::unexpected(std::move(text.error()));
  return read_duration_text(value);
}

ReadResult<std::uint64_t> read_byte_count(const Value& value) {
  if (value.scalar_class() == yaml::ScalarClass::integer) {
    auto number = yaml::read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
    if (number) return *number;
  }
  if (!value.is_scalar() || value.scalar_class() != yaml::ScalarClass::text) {
    return std::unexpected(value.error("data did not match any variant of untagged enum Input"));
  }
  auto bytes = parse_byte_count_text(value.node().text);
  if (!bytes) return std::unexpected(value.error(bytes.error()));
  return *bytes;
}

constexpr std::array<std::string_view, 10> change_keys = {"enabled",          "required",  "url_env",   "fence_url_env",
                                                          "slot",             "publication", "reader_server_id",
                                                          "retention",        "max_memory", "push_interval"};

ReadResult<void> read_change_field(std::string_view key, const Value& field, ChangeSettings& settings) {
  if (key == "enabled") return assign(read_bool(field), settings.enabled);
  if (key == "required") return assign(read_bool(field), settings.required);
  if (key == "url_env") return assign(read_change_name(field, true), settings.url_env);
  if (key == "fence_url_env") return assign(read_change_name(field, true), settings.fence_url_env);
  if (key == "slot") return assign(read_change_name(field, true), settings.slot);
  if (key == "publication") return assign(read_change_name(field, false), settings.publication);
  if (key == "reader_server_id") {
    return assign_optional_unsigned(field, settings.reader_server_id, "u32");
  }
  if (key == "retention") return assign(read_duration_value(field), settings.retention);
  if (key == "max_memory") return assign(read_byte_count(field), settings.max_memory);
  return assign(read_duration_value(field), settings.push_interval);
}

ReadResult<ChangeSettings> read_change_settings(const Value& value) {
  ChangeSettings settings;
  auto read = yaml::read_record_or_sequence(value, "ChangeSettings", change_keys,
                          [&](std::string_view key, const Value& field) { return read_change_field(key, field, settings); });
  if (!read) return std::unexpected(std::move(read.error()));
  return settings;
}

}  // namespace

ReadResult<ConfigDuration> read_duration_text(const Value& value) {
  auto text = read_text(value);
  if (!text) return std::unexpected(std::move(text.error()));
  if (value.is_empty() || value.is_null_word()) {
    return std::unexpected(value.error(fmt::format("`{}` is not a duration (a whole number and ms, s, m or h)", *text)));
  }
  auto duration = parse_duration_setting(*text);
  if (!duration) return std::unexpected(value.error(duration.error()));
  return *duration;
}

ReadResult<ChangesConfig> read_changes_config(const Value& value) {
  // The forms are tried in order; a record that fails for any reason is the one mismatch.
  if (value.is_scalar() && value.scalar_class() == yaml::ScalarClass::text) {
    const std::string& word = value.node().text;
    if (word == "on") return ChangesConfig(ChangesSwitch::on);
    if (word == "off") return ChangesConfig(ChangesSwitch::off);
  }
  if (value.is_mapping() && value.node().items.size() == 2) {
    const Value key(value.context(), value.node().items[0], value.path());
    const Value inner = value.child(value.node().items[1], key.node().text);
    if (key.is_scalar() && (key.node().text == "on" || key.node().text == "off") && inner.is_null()) {
      return ChangesConfig(key.node().text == "on" ? ChangesSwitch::on : ChangesSwitch::off);
    }
  }
  if (auto flag = read_bool(value)) return ChangesConfig(*flag);
  if (auto settings = read_change_settings(value)) return ChangesConfig(std::move(*settings));
  return std::unexpected(value.error("data did not match any variant of untagged enum ChangesConfig"));
}

ReadResult<DatabaseSection> read_database_section(const Value& value) {
  DatabaseSection section;
  bool has_kind = false;
  constexpr std::array<std::string_view, 21> keys = {
      "kind",   "url_env",    "url_file",  "host",      "port",     "user",    "password_env",
      "password_file", "database", "tls",  "ca_file",   "tls_strict", "schema", "setup",
      "collation", "read_only", "required", "retry",    "pool",     "options", "changes"};
  auto read = read_record(value, "DatabaseSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "kind") {
      has_kind = true;
      return assign(read_text(field), section.kind);
    }
    if (key == "url_env") return assign(read_optional_text(field), section.url_env);
    if (key == "url_file") return assign(read_optional_text(field, "path string"), section.url_file);
    if (key == "host") return assign(read_optional_text(field), section.host);
    if (key == "port") return assign_optional_unsigned(field, section.port, "u16");
    if (key == "user") return assign(read_optional_text(field), section.user);
    if (key == "password_env") return assign(read_optional_text(field), section.password_env);
    if (key == "password_file") return assign(read_optional_text(field, "path string"), section.password_file);
    if (key == "database") return assign(read_optional_text(field), section.database);
    if (key == "tls") {
      if (field.is_null()) {
        section.tls.reset();
        return {};
      }
      constexpr std::array<std::string_view, 5> modes = {"disable", "prefer", "require", "verify-ca", "verify-full"};
      auto mode = yaml::read_variant(field, modes, "enum TlsSetting");
      if (!mode) return std::unexpected(std::move(mode.error()));
      section.tls = static_cast<TlsSetting>(*mode);
      return {};
    }
    if (key == "ca_file") return assign(read_optional_text(field, "path string"), section.ca_file);
    if (key == "tls_strict") return assign(read_bool(field), section.tls_strict);
    if (key == "schema") return assign(read_optional_text(field), section.schema);
    if (key == "setup") {
      constexpr std::array<std::string_view, 2> setups = {"existing", "recreate"};
      auto setup = yaml::read_variant(field, setups, "enum Setup");
      if (!setup) return std::unexpected(std::move(setup.error()));
      section.setup = static_cast<Setup>(*setup);
      return {};
    }
    if (key == "collation") return assign(read_optional_text(field), section.collation);
    if (key == "read_only") return assign(read_bool(field), section.read_only);
    if (key == "required") return assign(read_bool(field), section.required);
    if (key == "retry") return assign(read_retry_section(field), section.retry);
    if (key == "pool") return assign(read_pool_section(field), section.pool);
    if (key == "options") return assign(yaml::read_optional_untyped_value(field), section.options);
    if (field.is_null()) {
      section.changes.reset();
      return {};
    }
    return assign(read_changes_config(field), section.changes);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!has_kind) return std::unexpected(yaml::missing_field(value, "kind"));
  return section;
}

}  // namespace vorel::config
