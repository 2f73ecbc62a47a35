#include <vorel/observe/prometheus.hpp>

#include <cmath>
#include <cstdlib>
#include <map>

#include <fmt/format.h>
#include <vorel/observe/telemetry.hpp>

namespace vorel::observe {
namespace {

bool is_name_byte(char c, bool colon_allowed) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         (colon_allowed && c == ':');
}

std::string sanitized(std::string_view name, bool colon_allowed) {
  std::string out;
  out.reserve(name.size() + 1);
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) out += '_';
  for (const char c : name) out += is_name_byte(c, colon_allowed) ? c : '_';
  return out;
}

// "1.5e-05" -> "0.000015", "1.2e+21" -> "1200000000000000000000"; texts without an exponent stay.
std::string without_exponent(const std::string& text) {
  const auto e = text.find('e');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  const int exponent = std::atoi(text.c_str() + e + 1);
  bool negative = false;
  if (!mantissa.empty() && mantissa.front() == '-') {
    negative = true;
    mantissa.erase(0, 1);
  }
  std::string digits;
  int point = 0;  // digits before the decimal point in `digits`
  const auto dot = mantissa.find('.');
  if (dot == std::string::npos) {
    digits = mantissa;
    point = static_cast<int>(mantissa.size());
  } else {
    digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
    point = static_cast<int>(dot);
  }
  point += exponent;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + out : out;
}

std::string escape_help(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view unit_suffix(std::string_view unit) {
  if (unit == "s") return "_seconds";
  if (unit == "ms") return "_milliseconds";
  if (unit == "By") return "_bytes";
  return {};
}

std::string_view type_word(InstrumentKind kind) {
  switch (kind) {
    case InstrumentKind::counter:
    case InstrumentKind::observable_counter:
      return "counter";
    case InstrumentKind::histogram:
      return "histogram";
    case InstrumentKind::up_down_counter:
    case InstrumentKind::observable_gauge:
      return "gauge";
  }
  return "untyped";
}

// `{a="x",b="y"}`, with `le` last when given; nothing when there are no labels.
void write_labels(std::string& out, const Attributes& attributes, const std::string* le = nullptr) {
  if (attributes.empty() && le == nullptr) return;
  out += '{';
  bool first = true;
  for (const auto& [name, value] : attributes) {
    if (!first) out += ',';
    first = false;
    out += prometheus_label_name(name);
    out += "=\"";
    out += escape_label_value(value);
    out += '"';
  }
  if (le != nullptr) {
    if (!first) out += ',';
    out += "le=\"";
    out += *le;
    out += '"';
  }
  out += '}';
}

void write_sample(std::string& out, std::string_view name, const Attributes& attributes, std::string_view value,
                  const std::string* le = nullptr) {
  out += name;
  write_labels(out, attributes, le);
  out += ' ';
  out += value;
  out += '\n';
}

}  // namespace

std::string escape_label_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string prometheus_metric_name(std::string_view name) { return sanitized(name, true); }
std::string prometheus_label_name(std::string_view name) { return sanitized(name, false); }

std::string prometheus_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    return fmt::format("{}", static_cast<std::int64_t>(value));
  }
  return without_exponent(fmt::format("{}", value));
}

std::string render_prometheus(const std::vector<InstrumentSnapshot>& instruments) {
  // Two instruments whose names sanitize alike would make one family twice; the first one wins.
  std::map<std::string, bool> written;
  std::string out;
  for (const InstrumentSnapshot& instrument : instruments) {
    const InstrumentInfo& info = instrument.info;
    std::string name = prometheus_metric_name(info.name);
    const std::string_view suffix = unit_suffix(info.unit);
    if (!suffix.empty() && !name.ends_with(suffix)) name += suffix;
    const std::string_view type = type_word(info.kind);
    if (type == "counter" && !name.ends_with("_total")) name += "_total";
    if (!written.emplace(name, true).second) continue;
    if (!info.description.empty()) out += fmt::format("# HELP {} {}\n", name, escape_help(info.description));
    out += fmt::format("# TYPE {} {}\n", name, type);
    for (const SeriesPoint& point : instrument.series) {
      if (info.kind != InstrumentKind::histogram) {
        write_sample(out, name, point.attributes, prometheus_number(point.value));
        continue;
      }
      std::uint64_t cumulative = 0;
      for (std::size_t i = 0; i < info.boundaries.size() && i < point.buckets.size(); ++i) {
        cumulative += point.buckets[i];
        const std::string le = prometheus_number(info.boundaries[i]);
        write_sample(out, name + "_bucket", point.attributes, fmt::format_int(cumulative).str(), &le);
      }
      const std::string infinity = "+Inf";
      write_sample(out, name + "_bucket", point.attributes, fmt::format_int(point.count).str(), &infinity);
      write_sample(out, name + "_sum", point.attributes, prometheus_number(point.value));
      write_sample(out, name + "_count", point.attributes, fmt::format_int(point.count).str());
    }
  }
  return out;
}

std::optional<std::string> prometheus_text() {
  const auto pipeline = installed_telemetry();
  if (!pipeline || pipeline->config().disabled) return std::nullopt;
  if (pipeline->config().read_environment) {
    const char* sdk_disabled = std::getenv("OTEL_SDK_DISABLED");
    if (sdk_disabled != nullptr && std::string_view(sdk_disabled) == "true") return std::nullopt;
  }
  return render_prometheus(process_meter("vorel-dezedor").collect());
}

}  // namespace vorel::observe
