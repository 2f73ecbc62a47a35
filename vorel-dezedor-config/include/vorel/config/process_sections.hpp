#pragma once
// The sections that set up the process rather than policy: start-up flags, limits, request
// facts, CORS, languages, metadata, logging, shutdown, script ceilings and telemetry.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vorel/platform/json.hpp>
#include <vorel/platform/log.hpp>

namespace vorel::config {

struct StartupSection {
  bool require_databases = false;
  bool require_tls = false;
};

enum class UnboundedResidualMode : std::uint8_t { warn, refuse };

/// Every limit stays unset when absent; defaults and environment overrides apply where used.
struct LimitsSection {
  std::optional<std::uint64_t> residual_rows;
  std::optional<std::uint32_t> max_insert_rows;
  std::optional<std::uint32_t> max_batch_size;
  std::optional<std::uint16_t> max_expand_depth;
  std::optional<std::uint32_t> max_in_set;
  std::optional<std::uint64_t> request_deadline_ms;
  std::optional<std::uint64_t> statement_timeout_ms;
  std::optional<std::uint32_t> max_traverse_depth;
  std::optional<std::uint64_t> max_traverse_nodes;
  std::optional<std::uint64_t> max_traverse_rows;
  std::optional<std::uint64_t> max_body_bytes;
  std::optional<UnboundedResidualMode> unbounded_residual;
  std::optional<std::uint32_t> key_batch;
  std::optional<std::uint32_t> max_orderby_items;
  std::optional<std::uint16_t> max_lambda_depth;
  std::optional<std::uint64_t> max_connections;
  std::optional<std::uint64_t> max_in_flight;
  std::optional<std::uint64_t> max_batch_response_bytes;
  std::optional<std::int64_t> timeout_block_seconds;
};

struct ClientAddressChain {
  std::string name;
  std::uint64_t hops = 1;
};

struct RequestFactsSection {
  std::vector<std::string> headers;
  std::optional<ClientAddressChain> client_address_header;  // a bare name reads as one hop
};

struct CorsSection {
  std::vector<std::string> allowed_origins;
  bool allow_credentials = false;
  std::uint64_t max_age_seconds = 600;
  std::vector<std::string> extra_allowed_headers;
};

struct I18nSection {
  std::optional<std::string> default_language;  // YAML key `default`
  std::map<std::string, std::string> messages;  // language tag -> file path as written
};

struct MetadataSection {
  bool is_public = false;  // YAML key `public`
};

struct LogSection {
  platform::LogFormat format = platform::LogFormat::json;
  std::optional<std::string> level;
};

struct ShutdownSection {
  std::uint64_t grace_seconds = 30;
  std::uint64_t ready_delay_seconds = 0;
};

struct ScriptsSection {
  std::optional<platform::Json> ceilings;  // a script limit value, checked when scripts are prepared
};

struct ObservabilitySection {
  std::optional<std::string> service_name;
  std::optional<bool> disabled;
  std::optional<std::string> traces_exporter;
  std::optional<std::string> metrics_exporter;
  std::optional<std::string> logs_exporter;
  std::optional<std::string> otlp_endpoint;
  std::optional<std::string> log_filter;  // kept, never consulted
};

struct HealthSection {
  std::optional<std::uint16_t> port;
  std::optional<std::string> host;
  bool metrics_on_service_port = false;
  std::optional<bool> enabled;  // absent counts as true
  std::optional<std::uint64_t> ping_interval_seconds;
};

enum class Switch : std::uint8_t { on, off };

struct ObserveSection {
  Switch plan_shapes = Switch::on;
  std::uint64_t max_plan_shapes = 1000;
};

struct ExplainSection {
  bool enabled = false;
  std::optional<std::string> role;
};

}  // namespace vorel::config
