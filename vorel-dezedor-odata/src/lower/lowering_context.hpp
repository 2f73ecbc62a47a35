#pragma once
// The state of one read's lowering: the plan being built, the scope of the set being lowered
// and what the steps leave for one another.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/plan.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::odata::lower {

/// A predicate path through single-valued navigations, standing for one flat column of the
/// scope named by the whole path text.
struct JoinedColumn {
  std::vector<ir::SharedText> chain;                     // navigation names from the scope's set
  catalog::CatalogProperty column;                       // named by the alias, always nullable
  std::optional<catalog::CollationOverride> collation;   // the target property's entry, renamed to the alias
};

/// A column the request computes; kept in the same form as a joined column.
struct ComputedColumn {
  catalog::CatalogProperty column;
  std::optional<catalog::CollationOverride> collation;
};

/// A related aggregate waiting to be joined below the level's base read: the Aggregate over the
/// related rows, grouped by "$k0", "$k1"... and measured as "$v", exposed under `exposed`.
struct RelatedAggregateRequest {
  std::vector<ir::KeyPair> key_pairs;  // (outer column, related column, collation)
  catalog::CatalogProperty exposed;
  std::optional<ir::Collation> measure_collation;
  ir::PlanId aggregate{};
};

/// A Project of computed columns over entity rows; the columns joined later below it are passed
/// through it, read from `side` when its input is a join.
struct CalculationProjection {
  ir::PlanId node{};
  std::optional<ir::SharedText> side;
};

/// The set being lowered at one level.
struct LoweringScope {
  catalog::EntitySet set;
  std::vector<CalculationProjection> compute_nodes;
  std::vector<JoinedColumn> joined_columns;
  std::vector<ComputedColumn> computed_columns;
  std::vector<RelatedAggregateRequest> related_aggregates;
  ir::PlanId source{};  // the base read of the set
};

/// The order that paging after $apply follows: none, the walk of a traverse step, or the text of
/// the last orderby step.
struct TraverseOrderMark {};
using RememberedOrder = std::variant<std::monostate, TraverseOrderMark, std::string>;

struct LoweringContext {
  LoweringContext(const ODataEngine& engine, const std::unordered_map<std::string, std::string>* aliases)
      : engine(engine), catalog(engine.catalog()), aliases(aliases) {}

  const ODataEngine& engine;
  const catalog::ServiceCatalog& catalog;
  const std::unordered_map<std::string, std::string>* aliases;  // null: none
  ir::Plan plan;
  std::optional<LoweringScope> scope;
  std::vector<ir::PlanId> count_subplans;           // $count sub-plans, typed as Int64
  std::optional<ir::ExprId> path_predicate;         // filters the next base read
  std::optional<ir::PlanId> first_source;
  std::optional<std::vector<ir::SharedText>> keyset_columns;
  bool keyset_backend = false;
  bool secure_projection = false;
  std::set<std::string, std::less<>> calculation_sets;
  std::vector<ir::ExprId> calculation_expressions;
  RememberedOrder remembered_order;
  bool rows_are_entity_rows = true;   // left by $apply: no grouping happened
  bool hierarchy_columns = false;     // a traverse step added "$distance" and "$rank"
  std::optional<std::vector<ir::SharedText>> rollup_columns;

  [[nodiscard]] const EngineLimits& limits() const noexcept { return engine.settings().limits; }
  [[nodiscard]] const std::optional<ir::Collation>& default_collation() const noexcept {
    return catalog.default_collation;
  }
};

/// Installs a scope for the lifetime of the guard and puts the previous one back after.
class ScopeGuard {
 public:
  ScopeGuard(LoweringContext& context, LoweringScope scope) : context_(context), saved_(std::move(context.scope)) {
    context_.scope = std::move(scope);
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() { context_.scope = std::move(saved_); }

 private:
  LoweringContext& context_;
  std::optional<LoweringScope> saved_;
};

/// Returns the set of a resolved catalog in a slot.
[[nodiscard]] const catalog::EntitySet& set_in_slot(const LoweringContext& context, std::uint32_t slot);

}  // namespace vorel::odata::lower
