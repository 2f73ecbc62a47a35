// Validation and planning of lowered plans, and the schema validation reads.
#include <fmt/format.h>

#include <vorel/odata/catalog_schema.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/lower.hpp>

#include "lower/lower_errors.hpp"

namespace vorel::odata {

namespace {

ir::PlanLimits plan_limits(const ODataEngine& engine) {
  const auto& settings = engine.settings();
  return ir::PlanLimits{.max_set_elements = settings.limits.max_list_items,
                        .max_inserted_rows = settings.limits.max_insert_rows,
                        .max_expand_depth = settings.expand_limit,
                        .max_batch_operations = settings.limits.max_batch_size};
}

// The one place a validated read is handed to the planner.
Result<void> plan_validated_read(const ODataEngine& /*engine*/, const LoweredRead& /*read*/) {
  // Planning joins here once the planner library is part of the build.
  return {};
}

}  // namespace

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

Result<void> finish_read_plan(const ODataEngine& engine, const LoweredRead& read) {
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
  return plan_validated_read(engine, read);
}

}  // namespace vorel::odata
