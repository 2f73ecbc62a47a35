#include "health/shapes.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <vorel/observe/prometheus.hpp>
#include <vorel/observe/shape_table.hpp>

namespace vorel::server {
namespace {

using observe::PhaseStats;
using observe::ShapeRecord;
using platform::Json;
using platform::JsonArray;
using platform::JsonObject;

constexpr std::uint64_t default_n = 20;
constexpr std::uint64_t largest_n = 1000;

Json phase_json(const PhaseStats& stats) {
  JsonArray counts;
  for (const std::uint64_t count : stats.counts) counts.emplace_back(count);
  return Json(JsonObject{{"counts", Json(std::move(counts))}, {"sum_ns", Json(stats.sum_ns)}});
}

Json record_json(const ShapeRecord& record) {
  return Json(JsonObject{{"database", phase_json(record.database)},
                         {"engine", phase_json(record.engine)},
                         {"id", Json(record.id)},
                         {"planning", phase_json(record.planning)},
                         {"requests", Json(record.requests)},
                         {"rows_read", Json(record.rows_read)},
                         {"rows_returned", Json(record.rows_returned)},
                         {"set", Json(record.set)},
                         {"shape", Json(record.shape)},
                         {"text", record.text ? Json(*record.text) : Json(nullptr)}});
}

std::string quoted(std::string_view name, std::string_view value) {
  return fmt::format("{}=\"{}\"", name, observe::escape_label_value(value));
}

// "service=..,set=..,shape=.." of one record.
std::string record_labels(std::string_view service, const ShapeRecord& record) {
  return fmt::format("{},{},shape=\"{}\"", quoted("service", service), quoted("set", record.set), record.shape);
}

std::string seconds(std::uint64_t nanoseconds) {
  return observe::prometheus_number(static_cast<double>(nanoseconds) / 1e9);
}

}  // namespace

std::optional<std::string_view> find_n_param(std::string_view query) {
  for (;;) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (piece.size() >= 2 && piece.starts_with("n=")) return piece.substr(2);
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

Json plan_shape_json(const ShapeTables& snapshot, std::uint64_t n) {
  JsonObject services;
  for (const auto& [name, table] : snapshot) {
    std::vector<ShapeRecord> records = observe::collect_shape_records(*table);
    observe::sort_shape_records(records);
    if (records.size() > n) records.resize(n);
    JsonArray top;
    for (const ShapeRecord& record : records) top.push_back(record_json(record));
    JsonArray bounds;
    for (const std::uint64_t bound : observe::duration_bounds_ns) bounds.emplace_back(bound);
    services.push_back(name, Json(JsonObject{{"bounds_ns", Json(std::move(bounds))},
                                             {"max", Json(table->max())},
                                             {"top", Json(std::move(top))},
                                             {"tracked", Json(table->tracked())}}));
  }
  return Json(std::move(services));
}

HealthReply shapes_reply(HealthState& state, std::string_view query) {
  std::uint64_t n = default_n;
  if (const auto text = find_n_param(query)) {
    if (const auto parsed = parse_unsigned(*text)) n = std::min(*parsed, largest_n);
  }
  return reply_json(200, Json(JsonObject{{"services", plan_shape_json(snapshot_shape_tables(state), n)}}));
}

std::string plan_shape_series(const ShapeTables& snapshot) {
  if (snapshot.empty()) return {};  // plan shapes are off: no families at all
  std::vector<std::pair<std::string_view, std::vector<ShapeRecord>>> services;
  for (const auto& [name, table] : snapshot) services.emplace_back(name, observe::collect_shape_records(*table));
  std::string out;
  out += "# HELP vorel_dezedor_plan_shapes_tracked Plan shapes tracked separately (the cap is vorel_dezedor_plan_shapes_max).\n"
         "# TYPE vorel_dezedor_plan_shapes_tracked gauge\n";
  for (const auto& [name, table] : snapshot) {
    out += fmt::format("vorel_dezedor_plan_shapes_tracked{{{}}} {}\n", quoted("service", name), table->tracked());
  }
  out += "# TYPE vorel_dezedor_plan_shapes_max gauge\n";
  for (const auto& [name, table] : snapshot) {
    out += fmt::format("vorel_dezedor_plan_shapes_max{{{}}} {}\n", quoted("service", name), table->max());
  }
  const std::tuple<std::string_view, std::string_view, std::uint64_t ShapeRecord::*> counters[] = {
      {"vorel_dezedor_plan_shape_requests_total", "Reads by plan shape.", &ShapeRecord::requests},
      {"vorel_dezedor_plan_shape_rows_returned_total", "Rows returned to the client by plan shape.", &ShapeRecord::rows_returned},
      {"vorel_dezedor_plan_shape_rows_read_total", "Rows read into the engine by plan shape.", &ShapeRecord::rows_read},
  };
  for (const auto& [family, help, member] : counters) {
    out += fmt::format("# HELP {} {}\n# TYPE {} counter\n", family, help, family);
    for (const auto& [service, records] : services) {
      for (const ShapeRecord& record : records) {
        out += fmt::format("{}{{{}}} {}\n", family, record_labels(service, record), record.*member);
      }
    }
  }
  constexpr std::string_view histogram = "vorel_dezedor_plan_shape_duration_seconds";
  out += fmt::format("# HELP {} Read time by plan shape and phase (planning, database, engine).\n# TYPE {} histogram\n",
                     histogram, histogram);
  for (const auto& [service, records] : services) {
    for (const ShapeRecord& record : records) {
      const std::pair<std::string_view, const PhaseStats*> phases[] = {
          {"planning", &record.planning}, {"database", &record.database}, {"engine", &record.engine}};
      for (const auto& [phase, stats] : phases) {
        const std::string labels = fmt::format("{},phase=\"{}\"", record_labels(service, record), phase);
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < observe::duration_bounds_ns.size(); ++i) {
          cumulative += stats->counts[i];
          out += fmt::format("{}_bucket{{{},le=\"{}\"}} {}\n", histogram, labels, seconds(observe::duration_bounds_ns[i]),
                             cumulative);
        }
        cumulative += stats->counts[9];
        out += fmt::format("{}_bucket{{{},le=\"+Inf\"}} {}\n", histogram, labels, cumulative);
        out += fmt::format("{}_sum{{{}}} {}\n", histogram, labels, seconds(stats->sum_ns));
        out += fmt::format("{}_count{{{}}} {}\n", histogram, labels, cumulative);
      }
    }
  }
  return out;
}

}  // namespace vorel::server
