#pragma once
// Plan explanations: what each read or write of a request planned (its nodes, where the planner
// placed them, its fragments), gathered while the engine runs and sent back in one header.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/ids.hpp>
#include <vorel/odata/engine_request.hpp>

namespace vorel::ir {
class Plan;
}
namespace vorel::planner {
struct PlannedQuery;
struct PlacementRecord;
}  // namespace vorel::planner

namespace vorel::odata {

/// The placements of one plan counted by where they went.
struct PushdownSummary {
  std::uint64_t placements = 0;
  std::uint64_t pushed = 0;
  std::uint64_t residual = 0;
  std::uint64_t split = 0;
  double pushed_ratio = 1.0;
  std::map<std::string, std::uint64_t> reasons;  // cut reason label -> count
  bool scan_only = true;  // the backends only fetched rows
  friend bool operator==(const PushdownSummary&, const PushdownSummary&) = default;
};

/// Where the planner put one node.
struct NodePlacement {
  std::string_view mode;  // "pushed", "residual" or "split"
  std::optional<std::string> backend;
  std::optional<std::string> reason;  // the cut reason's label
  std::uint32_t fragment = 0;
  std::optional<std::uint32_t> second_fragment;  // split only
};

/// One node of the reported plan tree, in pre-order.
struct ReportNode {
  std::optional<NodePlacement> placement;
  std::string_view kind;  // "Scan" ... "Batch"
  std::optional<std::uint32_t> parent;
  std::uint32_t id = 0;
  std::uint32_t depth = 0;
  bool via_expression = false;  // held by an expression of its parent (a sub-plan)
};

/// One fragment of the planner's graph.
struct ReportFragment {
  std::string backend;
  std::vector<std::uint32_t> sources;  // the fragment feeding each binding, in binding order
  std::uint32_t position = 0;
  bool is_residual = false;
  bool is_root = false;
};

/// What one planned read or write leaves for the explanation.
struct PlanReport {
  std::vector<ReportNode> nodes;
  std::vector<ReportFragment> fragments;
  std::optional<std::string> strategy;       // writes: "read-first" or "keyed"
  std::optional<PushdownSummary> pushdown;   // reads that were planned
};

/// The reports of one request; the engine appends while the response side copies.
class ExplainCollector {
 public:
  void push(PlanReport report);
  [[nodiscard]] std::vector<PlanReport> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::vector<PlanReport> reports_;
};

/// The report of a planned read.
[[nodiscard]] PlanReport build_read_report(const ir::Plan& plan, ir::PlanId root, const planner::PlannedQuery& planned);
/// The report of a read whose planning failed: its nodes without placements.
[[nodiscard]] PlanReport build_unplanned_report(const ir::Plan& plan, ir::PlanId root);
/// Counts a placement list.
[[nodiscard]] PushdownSummary pushdown_summary(std::span<const planner::PlacementRecord> placements);
/// The nodes below `root` in pre-order: direct inputs first, sub-plans of expressions after.
[[nodiscard]] std::vector<ReportNode> report_nodes(const ir::Plan& plan, ir::PlanId root,
                                                   const std::map<std::uint32_t, NodePlacement>& placements);

/// The request's summary over its reports.
[[nodiscard]] PushdownSummary request_summary(std::span<const PlanReport> reports);

/// One report as the header carries it.
struct ExplainFragment {
  std::uint32_t position = 0;
  std::string backend;
  bool is_root = false;
  std::vector<std::uint32_t> sources;
};
struct ExplainNode {
  std::uint32_t id = 0;
  std::string_view kind;
  std::string_view placement;  // "p", "s", "r" or "-"
  std::uint32_t fragment = 0;
  std::string reason;
};
struct ExplainOp {
  std::vector<ExplainFragment> fragments;
  std::vector<ExplainNode> nodes;
  std::optional<std::string> strategy;
};

inline constexpr std::string_view explain_header_name = "x-vorel-explain";
inline constexpr std::size_t max_explain_header_bytes = 4096;

[[nodiscard]] ExplainOp compact_explain_report(const PlanReport& report);
/// The header value "v1." + base64url of the document at the most detailed level that fits in
/// 4096 bytes; nothing when none fits.
[[nodiscard]] std::optional<std::string> explain_header(const PushdownSummary& summary, std::span<const ExplainOp> ops);

/// Appends the explanation header when the request gathered reports.
void attach_explain(const std::shared_ptr<ExplainCollector>& collector, ResponseHeaders& headers);

}  // namespace vorel::odata
