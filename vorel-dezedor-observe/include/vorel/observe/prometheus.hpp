#pragma once
// The Prometheus text exposition format (version 0.0.4) of the meter's instruments.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/observe/meter.hpp>

namespace vorel::observe {

/// Escapes a label value as the text format defines it: each backslash doubled, each double quote
/// and each line feed written as backslash-quote and backslash-n. Nothing else is escaped.
[[nodiscard]] std::string escape_label_value(std::string_view value);

/// Turns an instrument or attribute name into a metric or label name: every byte outside
/// [a-zA-Z0-9_] (and ':' in metric names) becomes '_', and a leading digit gets a '_' before it.
[[nodiscard]] std::string prometheus_metric_name(std::string_view name);
[[nodiscard]] std::string prometheus_label_name(std::string_view name);

/// Writes a sample value: whole numbers as integers, others in their shortest round-trip form
/// without an exponent; NaN and the infinities as "NaN", "+Inf" and "-Inf".
[[nodiscard]] std::string prometheus_number(double value);

/// Renders the snapshots: per instrument its HELP and TYPE lines, then its samples. Counters are
/// named with "_total"; histograms write cumulative "_bucket" lines with `le`, "+Inf", "_sum"
/// and "_count".
[[nodiscard]] std::string render_prometheus(const std::vector<InstrumentSnapshot>& instruments);

/// Returns the process meter's exposition text, or nothing when no telemetry pipeline is
/// installed or it is switched off (its `disabled` setting, or OTEL_SDK_DISABLED=true when it
/// reads the environment).
[[nodiscard]] std::optional<std::string> prometheus_text();

}  // namespace vorel::observe
