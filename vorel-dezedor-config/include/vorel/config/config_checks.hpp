#pragma once
// The checks that relate the configuration's sections to each other. Each returns nothing or
// the first failure as one message that names the YAML path at fault.
#include <expected>
#include <functional>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vorel/config/config.hpp>

namespace vorel::config {

using CheckResult = std::expected<void, std::string>;

/// Services: at least one, usable names and roots, watch quotas, context types, no
/// process-wide limits per service, no root inside another.
[[nodiscard]] CheckResult validate_services_and_limits(const Config& config);
/// Databases: names, one connection form, TLS and naming keys, retry, changes, pool; then
/// every service's `database` names one of them.
[[nodiscard]] CheckResult validate_databases(const Config& config);

/// Answers how the backend of a database kind captures changes.
using ChangeCaptureOf = std::function<ChangeCapture(std::string_view kind)>;
/// The keys of each tracked database's `changes` that belong to one way of capturing changes
/// (`slot`, `publication` and `fence_url_env` to a replication slot, `reader_server_id` to a
/// binary-log reader), judged by how the database's backend captures them.
[[nodiscard]] CheckResult check_change_capture_keys(const Config& config, const ChangeCaptureOf& capture_of);
/// Authentication: jwt or issuers, named issuers, services' issuers and owner settings.
[[nodiscard]] CheckResult validate_auth(const Config& config);

/// A refusal of one setting in a service's section, made where the service's name is not known.
struct ServiceSettingRefusal {
  std::string setting;  // the key path below the service's section: "root", "limits.max_in_flight"; empty:
                        // the refusal is about the service as a whole
  std::string message;
};
/// Returns "services.<service>.<setting>: <message>", or "services.<service>: <message>" without a setting.
[[nodiscard]] std::string qualify_service_setting(std::string_view service, const ServiceSettingRefusal& refusal);
/// Returns "services.<service>: <message>".
[[nodiscard]] std::string qualify_service_message(std::string_view service, std::string_view message);
/// Refuses a context value whose `type` is not a known value type.
[[nodiscard]] std::expected<void, ServiceSettingRefusal> check_context_value_types(const ContextSection& context);

/// Refuses zero durations or byte counts and blank names of tracked change settings.
[[nodiscard]] CheckResult check_change_settings(const std::optional<ChangeSettings>& settings);
[[nodiscard]] CheckResult check_pool_section(const PoolSection& pool);
/// Returns the replication slot namespace of a database, or the slot message.
[[nodiscard]] std::expected<std::string, std::string> check_slot_namespace(std::string_view database,
                                                                           const std::optional<std::string>& slot);
/// Accepts an absolute HTTPS URL without credentials, query or fragment.
[[nodiscard]] CheckResult check_issuer_url(std::string_view text);

/// What a backend says about namespaces: whether it has schemas and a fixed default.
struct NamespaceFacts {
  bool has_schemas = false;
  std::optional<std::string> default_schema;
};
/// Resolves a database's catalog namespace; `connection_url` is the resolved URL, if any.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> resolve_catalog_namespace(
    std::string_view name, const DatabaseSection& database, const NamespaceFacts& facts,
    const std::optional<std::string>& connection_url);

}  // namespace vorel::config
