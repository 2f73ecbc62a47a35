#pragma once
// The emitter's working state: fragment slots, placement records and the builder's steps.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <vorel/ir/fragment.hpp>
#include <vorel/ir/plan.hpp>

#include "planning.hpp"

namespace vorel::planner {

/// The fragment under construction.
struct OpenFragment {
  ir::Plan plan;
  std::vector<ir::Binding> bindings;
  std::uint32_t index = 0;
};

/// One key of a semi-join: the producer's column, how it compares, and the consumer's column.
struct SemiJoinKey {
  ir::ColumnDecl column;
  std::optional<ir::Collation> collation;
  SharedText consumer_name;
};

/// What a semi-join consumer computes per parent besides matching: the first rows of each
/// parent's page in order, or each parent's count of rows.
struct SemiJoinTrim {
  enum class Kind : std::uint8_t { none, window, count };
  struct Key {
    SharedText column;
    std::optional<ir::Collation> collation;
    ir::SortDirection direction{};
    ir::NullsOrder nulls{};
  };
  Kind kind = Kind::none;
  std::optional<std::pair<std::int64_t, std::int64_t>> page;  // window: skip and take
  std::vector<Key> sort_keys;                                 // window
  std::vector<SharedText> kept_columns;                       // window
  PlanId sort{};                                              // window: the Sort of the fragment being built
  PlanId page_node{};                                         // window: the Page above it
  SharedText count_name;                                      // count: the measure's name
  PlanId aggregate{};                                         // count: the child's count Aggregate
  PlanId input{};                                             // the Input that reads the consumer
};

using Backend = std::optional<SharedText>;  // none: the residual executor
using VarMap = std::map<std::uint32_t, ir::VarId>;

class Emitter {
 public:
  Emitter(const ir::Plan& plan, const ir::PlanColumns& row_types, const PlanAnalysis& analysis, const SourceCache& cache,
          const catalog::ServiceCatalog* catalog, std::uint32_t key_batch)
      : plan_(plan), row_types_(row_types), analysis_(analysis), cache_(cache), catalog_(catalog), key_batch_(key_batch) {}

  [[nodiscard]] Result<EmitOutput> run(PlanId root);

 private:
  // Emission.
  [[nodiscard]] Result<std::uint32_t> emit_fragment(const Backend& backend, PlanId node, std::uint32_t flags,
                                                    const std::vector<ExprId>& extra);
  [[nodiscard]] Backend node_backend(PlanId node, const Backend& parent, bool has_parent, std::uint32_t flags) const;
  [[nodiscard]] Result<void> check_db_calls(PlanId node, const std::vector<ExprId>& roots, const CutReason& reason) const;

  // The builder.
  [[nodiscard]] Result<PlanId> build_node(OpenFragment& open, const Backend& backend, PlanId node, std::uint32_t flags);
  [[nodiscard]] Result<ExprId> copy_predicates(OpenFragment& open, const Backend& backend, const std::vector<ExprId>& predicates);
  void record_placement(PlanId node, std::uint32_t fragment, const Backend& backend, std::uint32_t flags);
  [[nodiscard]] Result<void> record_origin(OpenFragment& open, const Backend& backend, PlanId analysed, PlanId made);

  // Boundaries.
  [[nodiscard]] Result<PlanId> place_child(OpenFragment& open, const Backend& backend, PlanId node, std::uint32_t flags);
  [[nodiscard]] Result<PlanId> cut_child(OpenFragment& open, const Backend& child_backend, PlanId node, std::uint32_t flags);
  [[nodiscard]] Result<PlanId> make_input_leaf(OpenFragment& open, std::uint32_t fragment, PlanId node);
  [[nodiscard]] Result<std::optional<PlanId>> split_residual_filter(OpenFragment& open, PlanId node, std::uint32_t flags);

  // Expressions.
  [[nodiscard]] Result<ExprId> copy_expr(OpenFragment& open, const Backend& backend, ExprId id, VarMap& fresh);
  [[nodiscard]] Result<ExprId> decorrelate(OpenFragment& open, const SharedText& backend, const ir::ExistsExpr& exists,
                                           const std::optional<ir::Collation>& collation, const ir::Origin& origin);

  // Semi-joins.
  [[nodiscard]] Result<PlanId> build_residual_expand(OpenFragment& open, PlanId node, std::uint32_t flags);
  struct SemiJoinPlan {
    PlanId child;
  };
  [[nodiscard]] Result<SemiJoinPlan> plan_semi_join(OpenFragment& open, PlanId node, PlanId parent, PlanId child,
                                                    std::optional<std::uint32_t> cut);
  [[nodiscard]] bool can_semi_join(const SharedText& backend, std::uint32_t fragment, bool with_window = false,
                                   bool with_count = false) const;
  [[nodiscard]] SemiJoinTrim per_parent(const OpenFragment& open, PlanId top, std::uint32_t consumer) const;
  [[nodiscard]] Result<PlanId> count_per_parent(OpenFragment& open, const SemiJoinTrim& trim, const std::vector<SemiJoinKey>& keys);
  [[nodiscard]] Result<void> semi_join_exists_filter(OpenFragment& open, PlanId analysed, PlanId made);
  [[nodiscard]] bool bounded(std::uint32_t fragment) const;
  [[nodiscard]] Result<void> attach_semi_join(std::uint32_t consumer, std::uint32_t producer, const std::vector<SemiJoinKey>& keys,
                                              const SemiJoinTrim& trim = {});

  const ir::Plan& plan_;
  const ir::PlanColumns& row_types_;
  const PlanAnalysis& analysis_;
  const SourceCache& cache_;
  const catalog::ServiceCatalog* catalog_;
  std::uint32_t key_batch_;

  std::vector<std::optional<ir::Fragment>> fragments_;
  std::vector<PlacementRecord> records_;
  std::optional<std::uint32_t> last_cut_scan_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> origins_;
  std::set<std::uint32_t> semi_joined_;
};

}  // namespace vorel::planner
