#pragma once
// The readers of the configuration's sections; each takes the value of its key.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include <vorel/config/config.hpp>
#include <vorel/config/yaml_reader.hpp>

namespace vorel::config {

using yaml::ReadResult;
using yaml::Value;

/// Reads the whole document into `Config` (defaults filled, required keys checked).
[[nodiscard]] ReadResult<Config> visit_config(const Value& root);

[[nodiscard]] ReadResult<StartupSection> read_startup_section(const Value& value);
[[nodiscard]] ReadResult<LimitsSection> read_limits_section(const Value& value);
[[nodiscard]] ReadResult<RequestFactsSection> read_request_facts_section(const Value& value);
[[nodiscard]] ReadResult<std::optional<CorsSection>> read_cors_section(const Value& value);
[[nodiscard]] ReadResult<I18nSection> read_i18n_section(const Value& value);
[[nodiscard]] ReadResult<MetadataSection> read_metadata_section(const Value& value);
[[nodiscard]] ReadResult<LogSection> read_log_section(const Value& value);
[[nodiscard]] ReadResult<ShutdownSection> read_shutdown_section(const Value& value);
[[nodiscard]] ReadResult<ScriptsSection> read_scripts_section(const Value& value);
[[nodiscard]] ReadResult<ObservabilitySection> read_observability_section(const Value& value);
[[nodiscard]] ReadResult<HealthSection> read_health_section(const Value& value);
[[nodiscard]] ReadResult<ObserveSection> read_observe_section(const Value& value);
[[nodiscard]] ReadResult<ExplainSection> read_explain_section(const Value& value);

[[nodiscard]] ReadResult<AuthSection> read_auth_section(const Value& value);

[[nodiscard]] ReadResult<DatabaseSection> read_database_section(const Value& value);
[[nodiscard]] ReadResult<ChangesConfig> read_changes_config(const Value& value);
/// Reads a duration text (any scalar taken as text) with the duration parser's messages.
[[nodiscard]] ReadResult<ConfigDuration> read_duration_text(const Value& value);

[[nodiscard]] ReadResult<ServiceSection> read_service_section(const Value& value);
[[nodiscard]] ReadResult<SecuritySection> read_security_section(const Value& value);
[[nodiscard]] ReadResult<ContextSection> read_context_section(const Value& value);
[[nodiscard]] ReadResult<std::map<std::string, StreamSection>> read_streams_map(const Value& value);

[[nodiscard]] ReadResult<FilesConnection> read_files_connection(const Value& value);
[[nodiscard]] ReadResult<StreamStoreSection> read_stream_store_section(const Value& value);
[[nodiscard]] ReadResult<LibrariesSection> read_libraries_section(const Value& value);
[[nodiscard]] ReadResult<JobSection> read_job_section(const Value& value);
[[nodiscard]] ReadResult<ReactionSection> read_reaction_section(const Value& value);

// Small helpers the section readers share.

/// The bound of a count that only the type limits.
inline constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

/// Stores the result of `read` into `target` or passes its error on.
template <class T, class U>
[[nodiscard]] ReadResult<void> assign(ReadResult<U> read, T& target) {
  if (!read) return std::unexpected(std::move(read.error()));
  target = std::move(*read);
  return {};
}

/// Reads an optional unsigned number of a narrower width into `target`.
template <class T>
[[nodiscard]] ReadResult<void> assign_optional_unsigned(const Value& value, std::optional<T>& target,
                                                        std::string_view type_name) {
  auto read = yaml::read_optional_unsigned(value, std::numeric_limits<T>::max(), type_name);
  if (!read) return std::unexpected(std::move(read.error()));
  if (*read) target = static_cast<T>(**read); else target.reset();
  return {};
}

}  // namespace vorel::config
