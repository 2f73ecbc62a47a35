// The explanation header: the request's summary and its reports written as one compact JSON
// document, base64url-encoded behind "v1.", at the most detailed level that fits.
#include <vorel/odata/explain.hpp>

#include <cmath>

#include <fmt/format.h>
#include <vorel/platform/json_escape.hpp>

namespace vorel::odata {
namespace {

enum class Detail : std::uint8_t { nodes, fragments, metrics };

std::string_view detail_name(Detail detail) {
  switch (detail) {
    case Detail::nodes:
      return "nodes";
    case Detail::fragments:
      return "fragments";
    case Detail::metrics:
      return "metrics";
  }
  return "metrics";
}

void append_string(std::string& out, std::string_view text) { platform::append_json_string(text, out); }

// The shortest text that reads back as the value, always with a fraction or an exponent.
void append_ratio(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  out += text;
}

std::string write_document(const PushdownSummary& summary, double ratio, std::span<const ExplainOp> ops, Detail detail) {
  std::string out;
  out.reserve(128);
  out += R"({"v":1,"d":)";
  append_string(out, detail_name(detail));
  out += fmt::format(R"(,"m":{{"n":[{},{},{},{}],"q":)", summary.placements, summary.pushed, summary.residual,
                     summary.split);
  append_ratio(out, ratio);
  out += R"(,"fr":)";
  out += summary.scan_only ? "true" : "false";
  out += R"(,"why":{)";
  bool first = true;
  for (const auto& [label, count] : summary.reasons) {
    if (!first) out += ',';
    first = false;
    append_string(out, label);
    out += fmt::format(":{}", count);
  }
  out += R"(}},"ops":[)";
  bool first_op = true;
  for (const ExplainOp& op : ops) {
    if (!first_op) out += ',';
    first_op = false;
    out += '{';
    bool first_member = true;
    const auto member = [&](std::string_view name) {
      if (!first_member) out += ',';
      first_member = false;
      append_string(out, name);
      out += ':';
    };
    if (detail != Detail::metrics && !op.fragments.empty()) {
      member("f");
      out += '[';
      for (std::size_t i = 0; i < op.fragments.size(); ++i) {
        const ExplainFragment& fragment = op.fragments[i];
        if (i > 0) out += ',';
        out += fmt::format("[{},", fragment.position);
        append_string(out, fragment.backend);
        out += fragment.is_root ? ",true,[" : ",false,[";
        for (std::size_t j = 0; j < fragment.sources.size(); ++j) {
          if (j > 0) out += ',';
          out += fmt::format("{}", fragment.sources[j]);
        }
        out += "]]";
      }
      out += ']';
    }
    if (detail == Detail::nodes && !op.nodes.empty()) {
      member("n");
      out += '[';
      for (std::size_t i = 0; i < op.nodes.size(); ++i) {
        const ExplainNode& node = op.nodes[i];
        if (i > 0) out += ',';
        out += fmt::format("[{},", node.id);
        append_string(out, node.kind);
        out += ',';
        append_string(out, node.placement);
        out += fmt::format(",{},", node.fragment);
        append_string(out, node.reason);
        out += ']';
      }
      out += ']';
    }
    if (op.strategy) {
      member("w");
      append_string(out, *op.strategy);
    }
    out += '}';
  }
  out += "]}";
  return out;
}

std::size_t encoded_length(std::size_t bytes) {
  return 4 * (bytes / 3) + (bytes % 3 == 1 ? 2 : 0) + (bytes % 3 == 2 ? 3 : 0);
}

std::string base64url(std::string_view bytes, std::string prefix) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out = std::move(prefix);
  out.reserve(out.size() + encoded_length(bytes.size()));
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t word = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += alphabet[word >> 18 & 63];
    out += alphabet[word >> 12 & 63];
    out += alphabet[word >> 6 & 63];
    out += alphabet[word & 63];
  }
  if (bytes.size() - i == 1) {
    const std::uint32_t word = byte(i) << 16;
    out += alphabet[word >> 18 & 63];
    out += alphabet[word >> 12 & 63];
  } else if (bytes.size() - i == 2) {
    const std::uint32_t word = byte(i) << 16 | byte(i + 1) << 8;
    out += alphabet[word >> 18 & 63];
    out += alphabet[word >> 12 & 63];
    out += alphabet[word >> 6 & 63];
  }
  return out;
}

}  // namespace

PushdownSummary request_summary(std::span<const PlanReport> reports) {
  if (reports.size() == 1) {
    if (reports.front().pushdown) return *reports.front().pushdown;
    return PushdownSummary{.pushed_ratio = 0.0, .scan_only = false};
  }
  PushdownSummary summary{.scan_only = false};
  bool any = false;
  bool all_scan_only = true;
  for (const PlanReport& report : reports) {
    if (!report.pushdown) continue;
    any = true;
    const PushdownSummary& own = *report.pushdown;
    summary.placements += own.placements;
    summary.pushed += own.pushed;
    summary.residual += own.residual;
    summary.split += own.split;
    for (const auto& [label, count] : own.reasons) summary.reasons[label] += count;
    all_scan_only = all_scan_only && own.scan_only;
  }
  summary.pushed_ratio = summary.placements == 0
                             ? 1.0
                             : static_cast<double>(summary.pushed) / static_cast<double>(summary.placements);
  summary.scan_only = any && all_scan_only;
  return summary;
}

ExplainOp compact_explain_report(const PlanReport& report) {
  ExplainOp op{.strategy = report.strategy};
  for (const ReportFragment& fragment : report.fragments) {
    op.fragments.push_back(ExplainFragment{
        .position = fragment.position, .backend = fragment.backend, .is_root = fragment.is_root, .sources = fragment.sources});
  }
  for (const ReportNode& node : report.nodes) {
    ExplainNode compact{.id = node.id, .kind = node.kind, .placement = "-"};
    if (node.placement) {
      const NodePlacement& placement = *node.placement;
      compact.placement = placement.mode == "pushed" ? "p" : placement.mode == "split" ? "s" : "r";
      compact.fragment = placement.fragment;
      compact.reason = placement.reason.value_or("");
    }
    op.nodes.push_back(std::move(compact));
  }
  return op;
}

std::optional<std::string> explain_header(const PushdownSummary& summary, std::span<const ExplainOp> ops) {
  const double ratio = std::round(summary.pushed_ratio * 10000.0) / 10000.0;
  for (const Detail detail : {Detail::nodes, Detail::fragments, Detail::metrics}) {
    const std::string document = write_document(summary, ratio, ops, detail);
    if (3 + encoded_length(document.size()) > max_explain_header_bytes) continue;
    return base64url(document, "v1.");
  }
  return std::nullopt;
}

void attach_explain(const std::shared_ptr<ExplainCollector>& collector, ResponseHeaders& headers) {
  if (!collector) return;
  const std::vector<PlanReport> reports = collector->snapshot();
  if (reports.empty()) return;
  std::vector<ExplainOp> ops;
  ops.reserve(reports.size());
  for (const PlanReport& report : reports) ops.push_back(compact_explain_report(report));
  if (auto value = explain_header(request_summary(reports), ops)) headers.emplace_back(explain_header_name, std::move(*value));
}

}  // namespace vorel::odata
