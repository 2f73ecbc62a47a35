#include "health/health_endpoint.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <vorel/observe/prometheus.hpp>
#include <vorel/observe/server_metrics.hpp>

#include "health/shapes.hpp"
#include "http/authenticator.hpp"
#include "serving/telemetry.hpp"

namespace vorel::server {
namespace {

using platform::Json;
using platform::JsonObject;

enum class DatabaseWord : std::uint8_t { up, down, unavailable };

DatabaseWord database_word(const HealthState::DatabaseSlot& slot) {
  if (slot.probe && slot.probe->up()) return DatabaseWord::up;
  return slot.reached ? DatabaseWord::down : DatabaseWord::unavailable;
}

std::string_view database_text(DatabaseWord word) {
  switch (word) {
    case DatabaseWord::up:
      return "up";
    case DatabaseWord::down:
      return "down";
    case DatabaseWord::unavailable:
      return "unavailable";
  }
  return "unavailable";
}

Json changes_member(const std::map<std::string, CaptureHealth, std::less<>>& capture, bool detailed);

HealthReply liveness(HealthState& state, bool detailed) {
  const bool healthy = state.healthy.load(std::memory_order_acquire);
  JsonObject body;
  body.push_back("status", Json(std::string(healthy ? "ok" : "unhealthy")));
  body.push_back("uptime_s", *Json::number_from_text(uptime_text(std::chrono::steady_clock::now() - state.created)));
  {
    // The probes are asked while the capture map is locked.
    std::lock_guard lock(state.capture_mutex);
    if (!state.capture.empty()) body.push_back("changes", changes_member(state.capture, detailed));
  }
  if (detailed) {
    std::lock_guard lock(state.jobs_mutex);
    if (!state.jobs.empty()) {
      JsonObject jobs;
      for (const auto& [name, record] : state.jobs) jobs.push_back(name, record);
      body.push_back("jobs", Json(std::move(jobs)));
    }
  }
  return reply_json(healthy ? 200 : 503, Json(std::move(body)));
}

Json optional_number(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(); }

// Per issuer its key times and whether it holds keys; on the service port only the counts.
Json issuers_member(const IssuerRegistry& registry, bool detailed) {
  JsonObject issuers;
  std::uint64_t stale = 0;
  std::uint64_t total = 0;
  std::uint64_t unavailable = 0;
  for (const auto& [name, health] : registry.issuer_health()) {
    ++total;
    stale += health.stale_since ? 1 : 0;
    unavailable += health.has_keys ? 0 : 1;
    if (detailed) {
      issuers.push_back(name, Json(JsonObject{{"last_success", optional_number(health.last_success)},
                                              {"stale_since", optional_number(health.stale_since)},
                                              {"unavailable", Json(!health.has_keys)}}));
    }
  }
  if (detailed) return Json(std::move(issuers));
  return Json(JsonObject{{"stale", Json(stale)}, {"total", Json(total)}, {"unavailable", Json(unavailable)}});
}

std::string_view state_word(CaptureState state) {
  switch (state) {
    case CaptureState::ok:
      return "ok";
    case CaptureState::lagging:
      return "lagging";
    case CaptureState::down:
      return "down";
    case CaptureState::slot_lost:
      return "slot_lost";
  }
  return "down";
}

// The capture of one database: its word, and with detail its findings and a live status's lags.
struct CaptureView {
  std::string_view word;
  std::optional<CaptureStatus> status;
  std::vector<std::string> findings;
};

CaptureView view_capture(const CaptureHealth& health) {
  if (const auto* running = std::get_if<CaptureRunning>(&health)) {
    CaptureView view{.word = "down", .status = std::nullopt, .findings = running->findings};
    if (auto probe = running->probe.lock()) view.status = probe->status();
    if (view.status) view.word = state_word(view.status->state);
    return view;
  }
  if (const auto* failed = std::get_if<CaptureFailed>(&health)) return CaptureView{.word = "down", .findings = {failed->message}};
  return CaptureView{.word = "disabled", .findings = std::get<CaptureDisabled>(health).findings};
}

Json changes_member(const std::map<std::string, CaptureHealth, std::less<>>& capture, bool detailed) {
  JsonObject changes;
  std::map<std::string_view, std::uint64_t> counts = {{"disabled", 0}, {"down", 0}, {"lagging", 0}, {"ok", 0}, {"slot_lost", 0}};
  for (const auto& [database, health] : capture) {
    CaptureView view = view_capture(health);
    ++counts[view.word];
    if (!detailed) continue;
    JsonObject entry;
    platform::JsonArray findings;
    for (std::string& finding : view.findings) findings.emplace_back(std::move(finding));
    entry.push_back("findings", Json(std::move(findings)));
    if (view.status) {
      if (view.status->lag_bytes) entry.push_back("lag_bytes", Json(*view.status->lag_bytes));
      if (view.status->lag_seconds) entry.push_back("lag_seconds", Json(*view.status->lag_seconds));
      entry.push_back("window_seconds", Json(view.status->window_seconds));
    }
    entry.push_back("status", Json(std::string(view.word)));
    changes.push_back(database, Json(std::move(entry)));
  }
  if (detailed) return Json(std::move(changes));
  for (const auto& [word, count] : counts) changes.push_back(std::string(word), Json(count));
  return Json(std::move(changes));
}

HealthReply readiness(HealthState& state, bool detailed) {
  const bool ready = is_ready(state);
  JsonObject body;
  body.push_back("status", Json(std::string(ready ? "ready" : "not_ready")));
  {
    JsonObject checks;
    std::lock_guard lock(state.checks_mutex);
    for (const auto& [name, cell] : state.checks) checks.push_back(name, Json(cell->load(std::memory_order_acquire)));
    body.push_back("checks", Json(std::move(checks)));
  }
  {
    JsonObject services;
    std::lock_guard lock(state.services_mutex);
    for (const HealthState::ServiceSlot& service : state.services) {
      std::string_view status = "not_ready";
      if (ready) {
        const bool all_up = std::ranges::all_of(service.databases, [](const auto& probe) { return probe && probe->up(); });
        status = all_up ? "ready" : "degraded";
      }
      JsonObject entry;
      entry.push_back("root", Json(service.root.empty() ? std::string("/") : service.root));
      entry.push_back("status", Json(std::string(status)));
      services.push_back(service.name, Json(std::move(entry)));
    }
    body.push_back("services", Json(std::move(services)));
  }
  std::lock_guard databases_lock(state.databases_mutex);
  JsonObject databases;
  if (detailed) {
    for (const auto& slot : state.databases) databases.push_back(slot.name, Json(std::string(database_text(database_word(slot)))));
  } else {
    std::uint64_t up = 0;
    for (const auto& slot : state.databases) up += database_word(slot) == DatabaseWord::up ? 1 : 0;
    databases.push_back("down", Json(static_cast<std::uint64_t>(state.databases.size()) - up));
    databases.push_back("up", Json(up));
  }
  body.push_back("databases", Json(std::move(databases)));
  // Databases, then the authenticator, then each issuer's own state: the one lock order.
  {
    std::lock_guard authenticator_lock(state.authenticator_mutex);
    if (const IssuerRegistry* registry = state.authenticator ? state.authenticator->as_issuers() : nullptr) {
      body.push_back("issuers", issuers_member(*registry, detailed));
    }
  }
  return reply_json(ready ? 200 : 503, Json(std::move(body)));
}

// "GET, HEAD" answers for the four routes; the path is tested before the method.
std::optional<std::string_view> served_route(std::string_view path) {
  if (path.size() < 2) return std::nullopt;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  for (const std::string_view route : {"/healthz", "/readyz", "/shapes", "/metrics"}) {
    if (path == route) return route;
  }
  return std::nullopt;
}

}  // namespace

bool is_ready(HealthState& state) {
  if (!state.healthy.load(std::memory_order_acquire)) return false;
  if (!state.readiness || !state.readiness->ready.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(state.checks_mutex);
  return std::ranges::all_of(state.checks, [](const auto& check) { return check.second->load(std::memory_order_acquire); });
}

HealthReply reply_json(std::uint16_t status, Json value) {
  platform::sort_members_by_name_recursive(value);
  return HealthReply{.body = platform::to_json_text(value), .content_type = "application/json", .allow = {}, .status = status};
}

std::string uptime_text(std::chrono::nanoseconds elapsed) {
  const auto nanoseconds = std::max<std::int64_t>(elapsed.count(), 0);
  const std::int64_t tenths = (nanoseconds + 50'000'000) / 100'000'000;
  return fmt::format("{}.{}", tenths / 10, tenths % 10);
}

std::optional<HealthReply> health_endpoint(HealthState& state, std::string_view method, std::string_view target,
                                           bool detailed) {
  const std::string_view path = target.substr(0, target.find('?'));
  const auto route = served_route(path);
  if (!route) return std::nullopt;
  if (method != "GET" && method != "HEAD") {
    HealthReply reply = reply_json(405, Json(JsonObject{{"error", Json(std::string("method not allowed"))}}));
    reply.allow = "GET, HEAD";
    return reply;
  }
  if (*route == "/healthz") return liveness(state, detailed);
  if (*route == "/readyz") return readiness(state, detailed);
  if (*route == "/shapes") {
    // The service port does not show plan shapes.
    if (!detailed) return std::nullopt;
    const auto question = target.find('?');
    return shapes_reply(state, question == std::string_view::npos ? std::string_view() : target.substr(question + 1));
  }
  return metrics_reply(state, detailed, observe::prometheus_text());
}

}  // namespace vorel::server
