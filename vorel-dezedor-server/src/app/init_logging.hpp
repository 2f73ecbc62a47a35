#pragma once
// Installs the process's console log and its share of the telemetry pipeline, once.
#include <expected>
#include <string>

#include <vorel/config/config.hpp>
#include <vorel/observe/telemetry.hpp>

namespace vorel::server {

/// Installs the console log with the chosen filter and the telemetry pipeline from
/// `observability`; the error text is "observability: ..." or an exporter list's message.
[[nodiscard]] std::expected<observe::TelemetryGuard, std::string> init_logging(const config::Config& config);

}  // namespace vorel::server
