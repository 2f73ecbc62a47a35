// The securing and finishing of write plans, the reads they perform and check plans.
#include <vorel/odata/write_plan.hpp>

#include <fmt/format.h>

#include <vorel/odata/catalog_schema.hpp>
#include <vorel/odata/engine.hpp>

#include "lower/lower_errors.hpp"
#include "lower/planning.hpp"

namespace vorel::odata {

namespace {

const catalog::EntitySet* set_of_scan(const catalog::ServiceCatalog& catalog, const ir::SourceRef& source) {
  for (const auto& set : catalog.sets()) {
    if (set.name == source.set && set.database == source.database) return &set;
  }
  return nullptr;
}

}  // namespace

Result<void> secure_write_reads(const ODataEngine& engine, ir::Plan& plan, ir::PlanId root, std::string_view written_set,
                                std::uint8_t action, const std::optional<Caller>& /*caller*/) {
  const auto& catalog = engine.catalog();
  for (ir::PlanId id : plan.subtree_ids(root)) {
    const auto* scan = plan.node(id).get_if<ir::ScanNode>();
    if (scan == nullptr) continue;
    const auto* set = set_of_scan(catalog, scan->source);
    if (set == nullptr || !catalog.access_policy_of(set->name.view())) continue;
    // Row conditions and owner fields are rewrites this server does not make yet: refuse rather
    // than read or write the set's rows unfiltered.
    const bool written = action != 0 && set->name == written_set;
    return std::unexpected(
        ODataError(403, "Forbidden",
                   fmt::format("the rows of `{}` are governed by row-level access conditions, which are not enforced "
                               "by this server yet, so they cannot be {}",
                               set->name.view(), written ? "written" : "read"))
            .with_target(std::string(set->name.view())));
  }
  return {};
}

Result<FinishedPlan> finish_write_plan(const ODataEngine& engine, ir::Plan plan, ir::PlanId root,
                                       const std::optional<Caller>& /*caller*/, bool /*check_secured*/,
                                       planner::SourceResolver* resolver) {
  CatalogSchemaSource schema(engine.catalog());
  const auto& settings = engine.settings();
  const ir::PlanLimits limits{.max_set_elements = settings.limits.max_list_items,
                              .max_inserted_rows = settings.limits.max_insert_rows,
                              .max_expand_depth = settings.expand_limit,
                              .max_batch_operations = settings.limits.max_batch_size};
  auto validated = ir::validate::plan(plan, root, schema, limits);
  if (!validated) {
    std::string joined;
    for (const auto& located : validated.error()) {
      if (!joined.empty()) joined += "; ";
      joined += located.error.text();
    }
    return std::unexpected(lower::lowering_fault("the write lowered to an invalid plan: " + joined));
  }
  FinishedPlan finished;
  if (auto found = validated->find(root); found != validated->end() && found->second) {
    for (const auto& column : *found->second) finished.columns.push_back(column.name);
  }
  auto planned = lower::plan_validated(engine, plan, root, *validated, resolver, "the backend cannot run this write");
  if (!planned) return std::unexpected(std::move(planned.error()));
  finished.planned = std::move(*planned);
  return finished;
}

}  // namespace vorel::odata
