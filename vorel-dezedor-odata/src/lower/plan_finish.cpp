// Validation and planning of lowered plans, and the schema validation reads.
#include <fmt/format.h>

#include <vorel/odata/catalog_schema.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/lower.hpp>

#include "lower/lower_errors.hpp"
#include "lower/planning.hpp"

namespace vorel::odata {

namespace {

ir::PlanLimits plan_limits(const ODataEngine& engine) {
  const auto& settings = engine.settings();
  return ir::PlanLimits{.max_set_elements = settings.limits.max_list_items,
                        .max_inserted_rows = settings.limits.max_insert_rows,
                        .max_expand_depth = settings.expand_limit,
                        .max_batch_operations = settings.limits.max_batch_size};
}

}  // namespace

namespace lower {

namespace {

// The default backend description: a source it describes declares nothing it can run.
class DefaultSourceResolver final : public planner::SourceResolver {
 public:
  planner::CapabilitiesRef resolve(const planner::SourceKey& /*source*/) override { return nullptr; }
};

bool names_where_it_cannot_run(planner::PlannerErrorCode code) {
  using Code = planner::PlannerErrorCode;
  return code == Code::must_run_on_backend || code == Code::database_semantics || code == Code::collation_in_residual ||
         code == Code::unbounded_residual || code == Code::single_backend;
}

}  // namespace

Result<planner::PlannedQuery> plan_validated(const ODataEngine& engine, const ir::Plan& plan, ir::PlanId root,
                                             const ir::PlanColumns& columns, planner::SourceResolver* resolver,
                                             std::string_view what) {
  DefaultSourceResolver fallback;
  const auto& limits = engine.settings().limits;
  const planner::Planner planner{
      .resolver = resolver != nullptr ? *resolver : fallback,
      .catalog = &engine.catalog(),
      .key_batch = limits.key_batch,
      .unbounded_residual = std::uint8_t(limits.unbounded_residual == UnboundedResidual::refuse ? 2 : 1),
  };
  auto planned = planner.plan(plan, root, columns);
  if (planned) return std::move(*planned);
  const auto& error = planned.error();
  if (names_where_it_cannot_run(error.code)) {
    return std::unexpected(not_implemented(fmt::format("{}: {}", what, error.message)));
  }
  return std::unexpected(lowering_fault(fmt::format("planning failed: {}", error.message)));
}

}  // namespace lower

std::optional<ir::SetColumns> CatalogSchemaSource::entity_set(const ir::SourceRef& set) {
  auto shape = catalog_.find_set({set.set.view(), set.database.view()});
  if (!shape) return std::nullopt;
  ir::SetColumns columns;
  for (auto& column : shape->columns) {
    columns.columns.push_back(ir::ColumnDecl{std::move(column.type), std::move(column.collation), std::move(column.name),
                                             std::uint8_t(column.nullable ? 1 : 0)});
  }
  columns.keys = std::move(shape->keys);
  return columns;
}

Result<ir::PlanId> bind_context_values(ir::Plan& plan, ir::PlanId input, ir::CompareOp op, std::int64_t count,
                                      const CountCheckRule& rule) {
  using lower::ir_build_error_to_odata;
  using lower::ir_error_to_odata;
  const ir::SharedText counted("n");
  ir::Measure measure;
  measure.func.kind = ir::MeasureFn::Kind::count;
  measure.name = counted;
  VOREL_LOWER_PLAN(aggregate, plan.add(ir::AggregateNode{{}, {std::move(measure)}, input}));
  auto& arena = plan.exprs();
  VOREL_LOWER_EXPR(field, arena.add(ir::FieldExpr{ir::FieldRef{std::nullopt, {counted}}}));
  VOREL_LOWER_EXPR(limit, arena.add(ir::LiteralExpr{ir::Value::int64(count)}));
  VOREL_LOWER_EXPR(condition, arena.add(ir::CompareExpr{op, field, limit, std::nullopt}));
  ir::CheckRule check{.name = ir::SharedText(rule.identifier),
                      .code = ir::SharedText(rule.code),
                      .message = rule.message ? std::optional(ir::SharedText(*rule.message)) : std::nullopt,
                      .when = condition,
                      .kind = rule.invalid ? ir::CheckKind::invalid : ir::CheckKind::forbidden};
  VOREL_LOWER_PLAN(checked, plan.add(ir::CheckNode{std::nullopt, {std::move(check)}, aggregate}));
  return checked;
}

Result<planner::PlannedQuery> finish_read_plan(const ODataEngine& engine, const LoweredRead& read,
                                               planner::SourceResolver* resolver) {
  CatalogSchemaSource schema(engine.catalog());
  const auto limits = plan_limits(engine);
  auto validated = ir::validate::plan(read.plan, read.root, schema, limits);
  if (!validated) {
    std::string joined;
    for (const auto& located : validated.error()) {
      if (!joined.empty()) joined += "; ";
      joined += fmt::format("{}: {}", ir::id_text(located.node), located.error.text());
    }
    return std::unexpected(lower::lowering_fault("the read lowered to an invalid plan: " + joined));
  }
  return lower::plan_validated(engine, read.plan, read.root, *validated, resolver, "the backend cannot run this read");
}

}  // namespace vorel::odata
