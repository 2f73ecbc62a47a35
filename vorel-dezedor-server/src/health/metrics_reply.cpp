// The /metrics answer: the pipeline's exposition text, then the server's own job series.
#include <cmath>

#include <fmt/format.h>
#include <vorel/observe/prometheus.hpp>

#include "health/health_endpoint.hpp"
#include "health/shapes.hpp"

namespace vorel::server {
namespace {

using platform::Json;

// The job name as a label value. Scrapers accept only the text format's three escapes, so job
// names, statuses and outcomes are escaped like every other label value.
std::string job_label(std::string_view name, std::string_view value) {
  return fmt::format("{}=\"{}\"", name, observe::escape_label_value(value));
}

bool configured(const Json& record) {
  const Json* flag = record.find("configured");
  return flag == nullptr || flag->as_bool() != std::optional<bool>(false);
}

// A run count: a JSON number written as an unsigned 64-bit integer (an optional '+', digits only).
std::optional<std::uint64_t> run_count(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  std::string_view text = value->number_text();
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return value->as_uint64();
}

}  // namespace

std::string job_series(const std::map<std::string, Json, std::less<>>& jobs) {
  std::string out;
  for (const auto& [name, record] : jobs) {
    if (!configured(record)) continue;
    const Json* freshness = record.find("freshness_seconds");
    if (freshness == nullptr || !freshness->is_number()) continue;
    const auto seconds = freshness->as_double();
    if (!seconds || !std::isfinite(*seconds)) continue;
    out += fmt::format("vorel_dezedor_job_freshness_seconds{{{}}} {}\n", job_label("scheduled_job", name),
                       observe::prometheus_number(*seconds));
  }
  for (const auto& [name, record] : jobs) {
    if (!configured(record)) continue;
    const Json* stale = record.find("stale");
    if (stale == nullptr || !stale->as_bool()) continue;
    out += fmt::format("vorel_dezedor_job_stale{{{}}} {}\n", job_label("scheduled_job", name), *stale->as_bool() ? 1 : 0);
  }
  for (const auto& [name, record] : jobs) {
    if (!configured(record)) continue;
    const Json* status = record.find("status");
    const std::string_view word = status != nullptr && status->if_string() ? std::string_view(*status->if_string()) : "unknown";
    out += fmt::format("vorel_dezedor_job_status{{{},{}}} 1\n", job_label("scheduled_job", name), job_label("status", word));
  }
  for (const auto& [name, record] : jobs) {
    if (!configured(record)) continue;
    const std::pair<std::string_view, std::string_view> outcomes[] = {{"successful_runs", "succeeded"},
                                                                       {"failed_runs", "failed"}};
    for (const auto& [member, outcome] : outcomes) {
      const auto count = run_count(record.find(member));
      if (!count) continue;
      out += fmt::format("vorel_dezedor_job_runs_total{{{},{}}} {}\n", job_label("scheduled_job", name),
                         job_label("outcome", outcome), *count);
    }
  }
  return out;
}

HealthReply metrics_reply(HealthState& state, bool detailed, std::optional<std::string> pipeline_text) {
  if (!pipeline_text) {
    return HealthReply{.body = "# no metrics pipeline (OpenTelemetry not initialised, or OTEL_SDK_DISABLED)\n",
                       .content_type = "text/plain; charset=utf-8",
                       .allow = {},
                       .status = 503};
  }
  std::string text = std::move(*pipeline_text);
  if (detailed) {
    std::lock_guard lock(state.jobs_mutex);
    text += job_series(state.jobs);
  }
  text += plan_shape_series(snapshot_shape_tables(state));
  return HealthReply{.body = std::move(text), .content_type = "text/plain; version=0.0.4; charset=utf-8", .allow = {}, .status = 200};
}

}  // namespace vorel::server
