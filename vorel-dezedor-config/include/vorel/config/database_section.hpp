#pragma once
// One entry of `databases`: how to reach a database and how to treat it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include <vorel/config/config_duration.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::config {

enum class TlsSetting : std::uint8_t { disable, prefer, require, verify_ca, verify_full };
enum class Setup : std::uint8_t { existing, recreate };

struct RetrySection {
  ConfigDuration initial{1, 0};
  ConfigDuration max{60, 0};
};

struct PoolSection {
  std::optional<std::uint32_t> max;
  std::optional<std::uint32_t> min_idle;
  std::optional<ConfigDuration> connect_timeout;
  std::optional<ConfigDuration> checkout_timeout;
};

struct ChangeSettings {
  bool enabled = true;
  bool required = true;
  std::optional<std::string> url_env;
  std::optional<std::string> fence_url_env;
  std::optional<std::string> slot;
  std::optional<std::string> publication;
  std::optional<std::uint32_t> reader_server_id;
  ConfigDuration retention{86400, 0};
  std::uint64_t max_memory = 268435456;
  ConfigDuration push_interval{0, 250'000'000};
};

enum class ChangesSwitch : std::uint8_t { on, off };

/// How a database kind captures its changes, which decides the keys `changes` may hold: a
/// replication slot and publication (`slot`, `publication`, `fence_url_env`), or a binary-log
/// reader (`reader_server_id`). The backend of the kind answers it.
enum class ChangeCapture : std::uint8_t { none, replication_slot, binlog_reader };

/// The `changes` value: a switch word, a boolean or the record.
using ChangesConfig = std::variant<ChangesSwitch, bool, ChangeSettings>;

/// Returns the effective settings of a tracked database, or nullopt when it is not tracked.
[[nodiscard]] std::optional<ChangeSettings> resolve_change_settings(const std::optional<ChangesConfig>& changes);

struct DatabaseSection {
  std::string kind;
  std::optional<std::string> url_env;
  std::optional<std::string> url_file;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::optional<std::string> user;
  std::optional<std::string> password_env;
  std::optional<std::string> password_file;
  std::optional<std::string> database;
  std::optional<TlsSetting> tls;
  std::optional<std::string> ca_file;
  bool tls_strict = false;
  std::optional<std::string> schema;
  Setup setup = Setup::existing;
  std::optional<std::string> collation;
  bool read_only = false;
  bool required = false;
  RetrySection retry;
  PoolSection pool;
  std::optional<platform::Json> options;  // read by the kind itself
  std::optional<ChangesConfig> changes;
};

}  // namespace vorel::config
