#pragma once
// The state of one read's lowering: the plan being built, the scope of the set being lowered
// and what the steps leave for one another.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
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

/// The set being lowered at one level.
struct LoweringScope {
  catalog::EntitySet set;
  std::vector<ir::PlanId> compute_nodes;
  std::vector<JoinedColumn> joined_columns;
  std::vector<ComputedColumn> computed_columns;
  ir::PlanId source{};  // the base read of the set
};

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
