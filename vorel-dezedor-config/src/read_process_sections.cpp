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
using yaml::read_text_list;
using yaml::read_unsigned;

// Reads the one-hop header name or the name-and-hops chain; any mismatch is one message.
ReadResult<std::optional<ClientAddressChain>> read_client_address_header(const Value& value) {
  if (value.is_null()) return std::optional<ClientAddressChain>();
  const auto mismatch = [&] {
    return std::unexpected(value.error("data did not match any variant of untagged enum ClientAddressHeader"));
  };
  if (value.is_scalar()) {
    auto name = yaml::read_strict_string(value);
    if (!name) return mismatch();
    return std::optional<ClientAddressChain>(ClientAddressChain{*name, 1});
  }
  ClientAddressChain chain;
  if (value.is_sequence()) {
    const auto items = value.items();
    if (items.empty() || items.size() > 2) return mismatch();
    auto name = yaml::read_strict_string(items[0]);
    if (!name) return mismatch();
    chain.name = *name;
    if (items.size() == 2) {
      auto hops = read_unsigned(items[1], u64_max, "u64");
      if (!hops) return mismatch();
      chain.hops = *hops;
    }
    return std::optional<ClientAddressChain>(chain);
  }
  if (!value.is_mapping()) return mismatch();
  constexpr std::array<std::string_view, 2> keys = {"name", "hops"};
  bool has_name = false;
  auto read = read_record(value, "ClientAddressChain", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "name") {
      has_name = true;
      auto name = yaml::read_strict_string(field);
      if (!name) return std::unexpected(std::move(name.error()));
      chain.name = *name;
      return {};
    }
    auto hops = read_unsigned(field, u64_max, "u64");
    if (!hops) return std::unexpected(std::move(hops.error()));
    chain.hops = *hops;
    return {};
  });
  if (!read || !has_name) return mismatch();
  return std::optional<ClientAddressChain>(chain);
}

}  // namespace

ReadResult<StartupSection> read_startup_section(const Value& value) {
  StartupSection section;
  constexpr std::array<std::string_view, 2> keys = {"require_databases", "require_tls"};
  auto read = read_record(value, "StartupSection", keys, [&](std::string_view key, const Value& field) {
    return assign(read_bool(field), key == "require_databases" ? section.require_databases : section.require_tls);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<LimitsSection> read_limits_section(const Value& value) {
  LimitsSection limits;
  constexpr std::array<std::string_view, 19> keys = {
      "residual_rows",      "max_insert_rows",    "max_batch_size",           "max_expand_depth",
      "max_in_set",         "request_deadline_ms", "statement_timeout_ms",    "max_traverse_depth",
      "max_traverse_nodes", "max_traverse_rows",  "max_body_bytes",           "unbounded_residual",
      "key_batch",          "max_orderby_items",  "max_lambda_depth",         "max_connections",
      "max_in_flight",      "max_batch_response_bytes", "timeout_block_seconds"};
  auto read = read_record(value, "LimitsSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "residual_rows") return assign_optional_unsigned(field, limits.residual_rows, "u64");
    if (key == "max_insert_rows") return assign_optional_unsigned(field, limits.max_insert_rows, "u32");
    if (key == "max_batch_size") return assign_optional_unsigned(field, limits.max_batch_size, "u32");
    if (key == "max_expand_depth") return assign_optional_unsigned(field, limits.max_expand_depth, "u16");
    if (key == "max_in_set") return assign_optional_unsigned(field, limits.max_in_set, "u32");
    if (key == "request_deadline_ms") return assign_optional_unsigned(field, limits.request_deadline_ms, "u64");
    if (key == "statement_timeout_ms") return assign_optional_unsigned(field, limits.statement_timeout_ms, "u64");
    if (key == "max_traverse_depth") return assign_optional_unsigned(field, limits.max_traverse_depth, "u32");
    if (key == "max_traverse_nodes") return assign_optional_unsigned(field, limits.max_traverse_nodes, "u64");
    if (key == "max_traverse_rows") return assign_optional_unsigned(field, limits.max_traverse_rows, "u64");
    if (key == "max_body_bytes") return assign_optional_unsigned(field, limits.max_body_bytes, "u64");
    if (key == "key_batch") return assign_optional_unsigned(field, limits.key_batch, "u32");
    if (key == "max_orderby_items") return assign_optional_unsigned(field, limits.max_orderby_items, "u32");
    if (key == "max_lambda_depth") return assign_optional_unsigned(field, limits.max_lambda_depth, "u16");
    if (key == "max_connections") return assign_optional_unsigned(field, limits.max_connections, "u64");
    if (key == "max_in_flight") return assign_optional_unsigned(field, limits.max_in_flight, "u64");
    if (key == "max_batch_response_bytes") {
      return assign_optional_unsigned(field, limits.max_batch_response_bytes, "u64");
    }
    if (key == "unbounded_residual") {
      if (field.is_null()) return {};
      constexpr std::array<std::string_view, 2> modes = {"warn", "refuse"};
      auto mode = yaml::read_variant(field, modes, "enum UnboundedResidualMode");
      if (!mode) return std::unexpected(std::move(mode.error()));
      limits.unbounded_residual = static_cast<UnboundedResidualMode>(*mode);
      return {};
    }
    if (field.is_null()) return {};
    return assign(yaml::read_signed(field), limits.timeout_block_seconds);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return limits;
}

ReadResult<RequestFactsSection> read_request_facts_section(const Value& value) {
  RequestFactsSection section;
  constexpr std::array<std::string_view, 2> keys = {"headers", "client_address_header"};
  auto read = read_record(value, "RequestFactsSection", keys, [&](std::string_view key, const Value& field) {
    if (key == "headers") return assign(read_text_list(field), section.headers);
    return assign(read_client_address_header(field), section.client_address_header);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<std::optional<CorsSection>> read_cors_section(const Value& value) {
  if (value.is_null()) return std::optional<CorsSection>();
  CorsSection section;
  bool has_origins = false;
  constexpr std::array<std::string_view, 4> keys = {"allowed_origins", "allow_credentials", "max_age_seconds",
                                                    "extra_allowed_headers"};
  auto read = read_record(value, "CorsSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "allowed_origins") {
      has_origins = true;
      return assign(read_text_list(field), section.allowed_origins);
    }
    if (key == "allow_credentials") return assign(read_bool(field), section.allow_credentials);
    if (key == "max_age_seconds") return assign(read_unsigned(field, u64_max, "u64"), section.max_age_seconds);
    return assign(read_text_list(field), section.extra_allowed_headers);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!has_origins) return std::unexpected(yaml::missing_field(value, "allowed_origins"));
  return std::optional<CorsSection>(std::move(section));
}

ReadResult<I18nSection> read_i18n_section(const Value& value) {
  I18nSection section;
  constexpr std::array<std::string_view, 2> keys = {"default", "messages"};
  auto read = read_record(value, "I18nSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "default") return assign(read_optional_text(field), section.default_language);
    return assign(yaml::read_named_map<std::string>(field, [](const Value& entry) { return read_text(entry); }),
                  section.messages);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<MetadataSection> read_metadata_section(const Value& value) {
  MetadataSection section;
  constexpr std::array<std::string_view, 1> keys = {"public"};
  auto read = read_record(value, "MetadataSection", keys,
                          [&](std::string_view, const Value& field) { return assign(read_bool(field), section.is_public); });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<LogSection> read_log_section(const Value& value) {
  LogSection section;
  constexpr std::array<std::string_view, 2> keys = {"format", "level"};
  auto read = read_record(value, "LogSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "level") return assign(read_optional_text(field), section.level);
    constexpr std::array<std::string_view, 2> formats = {"json", "text"};
    auto format = yaml::read_variant(field, formats, "enum LogFormat");
    if (!format) return std::unexpected(std::move(format.error()));
    section.format = *format == 0 ? platform::LogFormat::json : platform::LogFormat::text;
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<ShutdownSection> read_shutdown_section(const Value& value) {
  ShutdownSection section;
  constexpr std::array<std::string_view, 2> keys = {"grace_seconds", "ready_delay_seconds"};
  auto read = read_record(value, "ShutdownSection", keys, [&](std::string_view key, const Value& field) {
    return assign(read_unsigned(field, u64_max, "u64"),
                  key == "grace_seconds" ? section.grace_seconds : section.ready_delay_seconds);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<ScriptsSection> read_scripts_section(const Value& value) {
  ScriptsSection section;
  constexpr std::array<std::string_view, 1> keys = {"ceilings"};
  auto read = read_record(value, "ScriptsSection", keys, [&](std::string_view, const Value& field) {
    return assign(yaml::read_optional_untyped_value(field), section.ceilings);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<ObservabilitySection> read_observability_section(const Value& value) {
  ObservabilitySection section;
  constexpr std::array<std::string_view, 7> keys = {"service_name",     "disabled",      "traces_exporter",
                                                    "metrics_exporter", "logs_exporter", "otlp_endpoint",
                                                    "log_filter"};
  auto read = read_record(value, "ObservabilitySection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "disabled") {
      if (field.is_null()) return {};
      return assign(read_bool(field), section.disabled);
    }
    std::optional<std::string>* slot = key == "service_name"       ? &section.service_name
                                       : key == "traces_exporter"  ? &section.traces_exporter
                                       : key == "metrics_exporter" ? &section.metrics_exporter
                                       : key == "logs_exporter"    ? &section.logs_exporter
                                       : key == "otlp_endpoint"    ? &section.otlp_endpoint
                                                                   : &section.log_filter;
    return assign(read_optional_text(field), *slot);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<HealthSection> read_health_section(const Value& value) {
  HealthSection section;
  constexpr std::array<std::string_view, 5> keys = {"port", "host", "metrics_on_service_port", "enabled",
                                                    "ping_interval_seconds"};
  auto read = read_record(value, "HealthSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "port") return assign_optional_unsigned(field, section.port, "u16");
    if (key == "host") return assign(read_optional_text(field), section.host);
    if (key == "metrics_on_service_port") return assign(read_bool(field), section.metrics_on_service_port);
    if (key == "enabled") {
      if (field.is_null()) return {};
      return assign(read_bool(field), section.enabled);
    }
    return assign_optional_unsigned(field, section.ping_interval_seconds, "u64");
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<ObserveSection> read_observe_section(const Value& value) {
  ObserveSection section;
  constexpr std::array<std::string_view, 2> keys = {"plan_shapes", "max_plan_shapes"};
  auto read = read_record(value, "ObserveSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "max_plan_shapes") return assign(read_unsigned(field, u64_max, "u64"), section.max_plan_shapes);
    if (auto flag = read_bool(field)) {
      section.plan_shapes = *flag ? Switch::on : Switch::off;
      return {};
    }
    if (field.is_scalar() && (field.scalar_class() == yaml::ScalarClass::text)) {
      const std::string& word = field.node().text;
      if (word == "on" || word == "off") {
        section.plan_shapes = word == "on" ? Switch::on : Switch::off;
        return {};
      }
      return std::unexpected(field.error(fmt::format("`{}` is not `on` or `off`", word)));
    }
    return std::unexpected(field.error("data did not match any variant of untagged enum Raw"));
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<ExplainSection> read_explain_section(const Value& value) {
  ExplainSection section;
  constexpr std::array<std::string_view, 2> keys = {"enabled", "role"};
  auto read = read_record(value, "ExplainSection", keys, [&](std::string_view key, const Value& field) {
    if (key == "enabled") return assign(read_bool(field), section.enabled);
    return assign(read_optional_text(field), section.role);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

}  // namespace vorel::config
