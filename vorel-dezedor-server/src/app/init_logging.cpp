#include "app/init_logging.hpp"

#include <vorel/config/env_settings.hpp>
#include <vorel/platform/log_install.hpp>

namespace vorel::server {
namespace {

std::expected<std::vector<observe::ExporterKind>, std::string> exporters(const std::optional<std::string>& text) {
  if (!text) return std::vector<observe::ExporterKind>{};
  auto kinds = config::parse_exporter_list(*text);
  if (!kinds) return std::unexpected(std::move(kinds.error()));
  std::vector<observe::ExporterKind> result;
  for (config::ExporterKind kind : *kinds) {
    result.push_back(kind == config::ExporterKind::otlp ? observe::ExporterKind::otlp : observe::ExporterKind::prometheus);
  }
  return result;
}

}  // namespace

std::expected<observe::TelemetryGuard, std::string> init_logging(const config::Config& config) {
  const std::string filter = platform::choose_log_filter_text(config.log.level);
  const config::ObservabilitySection& section = config.observability;
  observe::TelemetryConfig telemetry;
  telemetry.disabled = section.disabled.value_or(false);
  telemetry.service_name = section.service_name.value_or("vorel-dezedor");
  auto traces = exporters(section.traces_exporter);
  if (!traces) return std::unexpected(std::move(traces.error()));
  auto metrics = exporters(section.metrics_exporter);
  if (!metrics) return std::unexpected(std::move(metrics.error()));
  auto logs = exporters(section.logs_exporter);
  if (!logs) return std::unexpected(std::move(logs.error()));
  telemetry.traces_exporter = std::move(*traces);
  telemetry.metrics_exporter = std::move(*metrics);
  telemetry.logs_exporter = std::move(*logs);
  telemetry.otlp_endpoint = section.otlp_endpoint;
  telemetry.log_filter = filter;
  telemetry.span_filter = filter;
  telemetry.read_environment = true;

  platform::install_console_log(platform::LogSettings{.filter_text = filter, .format = config.log.format});
  auto guard = observe::install_telemetry(telemetry);
  if (!guard) return std::unexpected("observability: " + guard.error().message);
  return std::move(*guard);
}

}  // namespace vorel::server
