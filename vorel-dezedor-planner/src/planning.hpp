#pragma once
// Records shared by the planner's stages within one planning call.
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vorel/ir/fragment.hpp>
#include <vorel/ir/plan.hpp>
#include <vorel/ir/seeded_hash.hpp>
#include <vorel/ir/validate.hpp>
#include <vorel/planner/capabilities.hpp>
#include <vorel/planner/error.hpp>
#include <vorel/planner/planner.hpp>
#include <vorel/planner/source_key.hpp>

namespace vorel::catalog {
class ServiceCatalog;
}

namespace vorel::planner {

using ir::ExprId;
using ir::PlanId;

/// Stops the process on a broken invariant of the planner itself; never reached by a request.
[[noreturn]] void invariant_failed(std::string_view what);
inline void expect(bool holds, std::string_view what) {
  if (!holds) invariant_failed(what);
}

inline constexpr std::string_view cache_invariant = "every source reachable from the plan was collected into the cache";

/// The capability records of every source of one plan, each resolved once.
class SourceCache {
 public:
  /// Resolves the source unless it is already held.
  void fill(const SourceKey& source, SourceResolver& resolver);
  /// Returns the record of a source of the plan; null when its backend declared nothing.
  [[nodiscard]] const BackendCapabilities* get(const SourceKey& source) const;
  /// Returns the record from the cache, or asks the resolver for a source the cache lacks.
  [[nodiscard]] CapabilitiesRef find_or_resolve(const SourceKey& source, SourceResolver& resolver) const;
  [[nodiscard]] std::size_t size() const noexcept { return map_.size(); }

 private:
  std::unordered_map<SourceKey, CapabilitiesRef, SourceKeyHash> map_;
};

/// Returns the source a source node reads or writes, or nothing for other kinds.
[[nodiscard]] std::optional<SourceKey> source_of(const ir::PlanNode& node);
[[nodiscard]] SourceKey key_of(const ir::SourceRef& source);

/// How a node's rows are used above it; see `child_flags`.
namespace position {
inline constexpr std::uint32_t correlated = 1u << 0;
inline constexpr std::uint32_t expand_side = 1u << 8;
inline constexpr std::uint32_t keyset_page = 1u << 16;
inline constexpr std::uint32_t page_mask = 0xffu << 16;
inline constexpr std::uint32_t combined = 1u << 24;
inline constexpr std::uint32_t nested_side = correlated | expand_side | combined;
}  // namespace position

/// Returns the flags the `index`th child of `node` gets from the node's own flags.
[[nodiscard]] std::uint32_t child_flags(const ir::PlanNode& node, std::size_t index, std::uint32_t flags);

/// The verdict for one node.
struct Placement {
  PlacementKind kind = PlacementKind::follow;
  SharedText backend;               // on_backend
  std::vector<SourceKey> sources;   // on_backend: ordered, without repeats
  std::optional<CutReason> reason;  // residual
};

/// A filter whose conjuncts run partly on a backend and partly in the residual executor.
struct SplitFilter {
  std::vector<ExprId> pushed;
  std::vector<ExprId> residual;
  CutReason reason;
  SharedText backend;
};

struct PlanAnalysis {
  ir::SeededMap<PlanId, Placement> placements;
  ir::SeededMap<PlanId, SplitFilter> split_filters;
  ir::SeededSet<PlanId> forced_cuts;
  /// Correlated Exists expressions of backend nodes answered as semi-joins, with the collation
  /// their key compares under.
  ir::SeededMap<ExprId, std::optional<ir::Collation>> decorrelated_keys;

  [[nodiscard]] const Placement& placement(PlanId id) const;
};

/// Places every node of the subtree below `root`, children and referenced sub-plans first.
[[nodiscard]] Result<PlanAnalysis> analyze_plan(const ir::Plan& plan, PlanId root, const ir::PlanColumns& row_types,
                                                const SourceCache& cache, const catalog::ServiceCatalog* catalog,
                                                const std::vector<std::uint32_t>& param_set);

/// Returns whether the subtree computes the exact count of an expanded navigation.
[[nodiscard]] bool carries_expand_counts(const ir::Plan& plan, PlanId node);

/// Lists the sub-plans an expression tree refers to, each with whether it is correlated.
[[nodiscard]] std::vector<std::pair<PlanId, bool>> expr_subplans(const ir::ExprArena& arena, ExprId root);

/// Returns whether every column is a flat value (no nested row, no row list).
[[nodiscard]] bool flat_columns(const ir::ColumnList& columns);

struct EmitOutput {
  std::vector<ir::Fragment> fragments;
  std::uint32_t root_fragment = 0;
  std::vector<PlacementRecord> placement_records;
  std::set<std::uint32_t> semi_joined;
};

/// Copies the analysed plan into fragments, cut wherever a child runs elsewhere than its parent.
[[nodiscard]] Result<EmitOutput> emit_fragments(const ir::Plan& plan, PlanId root, const ir::PlanColumns& row_types,
                                                const PlanAnalysis& analysis, const SourceCache& cache,
                                                const catalog::ServiceCatalog* catalog, std::uint32_t key_batch);

/// Trims the columns each backend fragment returns to those the fragments reading it use.
void narrow_fragments(std::vector<ir::Fragment>& fragments, std::uint32_t root, const SourceCache& cache);

/// Refuses the first node outside a join, an expansion or a semi-joined node where rows of two
/// backends meet.
[[nodiscard]] Result<void> find_seams(const ir::Plan& plan, PlanId root, const std::set<std::uint32_t>& semi_joined);

/// Checks the fragment graph's roots, bindings and that no fragment feeds itself.
[[nodiscard]] Result<void> check_graph(const ir::FragmentGraph& graph);

/// Gives backend fragments their source setting when the plan spans more than one backend.
void stamp_fragments(std::vector<ir::Fragment>& fragments, const SourceCache& cache, SourceResolver& resolver);

/// Finds residual exact counts and skips over every row of a backend fragment.
[[nodiscard]] Result<std::vector<UnboundedResidual>> check_unbounded_residual(const std::vector<ir::Fragment>& fragments,
                                                                              const SourceCache& cache,
                                                                              SourceResolver& resolver, std::uint8_t mode);

/// Returns the rows per semi-join batch for a consumer: the largest power of two not above
/// min(budget / key columns, key batch), the budget being the least its sources declare.
[[nodiscard]] Result<std::uint32_t> key_batch_rows(const SourceCache& cache, std::uint32_t key_batch, const ir::Plan& plan,
                                                   PlanId root, std::size_t key_count);

}  // namespace vorel::planner
