#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include <vorel/ir/fragment.hpp>
#include <vorel/ir/ids.hpp>
#include <vorel/ir/validate.hpp>
#include <vorel/planner/capabilities.hpp>
#include <vorel/planner/error.hpp>
#include <vorel/planner/source_key.hpp>

namespace vorel::catalog {
class ServiceCatalog;
}

namespace vorel::planner {

/// Gives the capability declaration of a source. Implemented by the planner's callers; always
/// answers (null when the backend declares nothing for the source). May be called from many
/// requests at once.
class SourceResolver {
 public:
  virtual ~SourceResolver() = default;
  [[nodiscard]] virtual CapabilitiesRef resolve(const SourceKey& source) = 0;
};

/// Where one node of the planned plan ended up, and why.
struct PlacementRecord {
  enum class Kind : std::uint8_t { on_backend, residual, split_filter };
  Kind kind = Kind::on_backend;
  SharedText backend;                   // on_backend; split_filter: where the pushed conjuncts went
  std::optional<CutReason> reason;      // residual, split_filter
  std::uint32_t fragment = 0;           // on_backend, residual; split_filter: the pushed fragment
  std::uint32_t residual_fragment = 0;  // split_filter
  std::uint64_t pushed_count = 0;       // split_filter
  std::uint64_t residual_count = 0;     // split_filter
  std::string_view kind_name;           // "Scan" ... "Batch"
  std::uint32_t node = 0;               // in the planned plan
};

/// A residual exact count or skip directly over every row a backend fragment returns.
struct UnboundedResidual {
  std::vector<SharedText> sets;      // byte-wise, without repeats
  std::vector<SharedText> backends;  // byte-wise, without repeats
  std::string_view label;            // "$count" or "$skip"
  std::uint32_t node = 0;            // in the residual fragment's plan
};

/// The fragments that run one plan.
struct PlannedQuery {
  std::vector<ir::Fragment> fragments;
  std::uint32_t root_fragment = 0;
  std::vector<PlacementRecord> placement_records;  // in the order nodes were placed
  std::vector<UnboundedResidual> warnings;
};

/// Settings of one planning call; built by the caller for that call.
struct Planner {
  SourceResolver& resolver;
  /// The entity sets: the row an Update or Delete is checked against, and the keys that make an
  /// Exists fragment key-bounded. Without it writes are checked against an empty row and no
  /// Exists over another backend becomes a semi-join.
  const catalog::ServiceCatalog* catalog = nullptr;
  std::vector<std::uint32_t> param_set;  // parameters known not to fail when a filter is split
  std::uint32_t key_batch = 8192;        // key rows per semi-join batch at most; 0 counts as 1
  std::uint8_t unbounded_residual = 0;   // 0 off, 1 warn, 2 refuse
  bool strict_params = false;

  /// Cuts the validated subtree below `root` into backend and residual fragments, given the
  /// output columns validation returned for it. Never changes `plan`.
  [[nodiscard]] Result<PlannedQuery> plan(const ir::Plan& plan, ir::PlanId root, const ir::PlanColumns& row_types) const;
};

/// Returns the node kind names placement records and errors use ("Scan" ... "Batch").
[[nodiscard]] std::string_view kind_name(std::uint8_t kind) noexcept;

}  // namespace vorel::planner
