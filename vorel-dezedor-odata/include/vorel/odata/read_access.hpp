#pragma once
// What a caller may read: whole sets by their read grants, and single fields by their read
// roles. Row-level conditions are plan rewrites this server does not make; sets that have them
// are refused where their rows are lowered.
#include <optional>
#include <string_view>

#include <vorel/catalog/fwd.hpp>
#include <vorel/ir/fwd.hpp>
#include <vorel/odata/calculation_authorization.hpp>
#include <vorel/odata/request_facts.hpp>

namespace vorel::odata {

/// The caller's view of one service's access policy, for the checks of one request.
class CatalogReadAccess final : public CalculationAccess {
 public:
  CatalogReadAccess(const catalog::ServiceCatalog& catalog, const std::optional<Caller>& caller)
      : catalog_(catalog), caller_(caller) {}

  /// Refuses a set whose read grant the caller does not meet: 403 "the caller may not read `{}`".
  [[nodiscard]] Result<void> authorize_set_read(std::string_view set) const override;
  /// Returns whether the field's read roles (or a read condition) keep it from the caller.
  [[nodiscard]] Result<bool> field_restricted(std::string_view set, std::string_view field) const override;

 private:
  const catalog::ServiceCatalog& catalog_;
  const std::optional<Caller>& caller_;
};

/// Refuses the plan when any set it scans may not be read by the caller.
[[nodiscard]] Result<void> authorize_plan_reads(const catalog::ServiceCatalog& catalog, const CalculationAccess& access,
                                                const ir::Plan& plan, ir::PlanId root);

}  // namespace vorel::odata
