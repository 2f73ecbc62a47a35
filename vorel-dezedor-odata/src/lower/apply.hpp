#pragma once
// $apply and $compute: the transformation pipeline, computed properties, grouping with its
// measures and rollups, and the hierarchy walks.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/odata_query/apply.hpp>

#include "lower/lowering_context.hpp"

namespace vorel::odata::lower {

/// A node with the set that describes its rows.
struct ScopedNode {
  ir::PlanId node{};
  catalog::EntitySet scope;
};

/// Lowers the $apply transformations, in the order written, over `input` whose rows `scope`
/// describes. Leaves the remembered order and whether rows are still entity rows in the context.
[[nodiscard]] Result<ScopedNode> lower_apply(LoweringContext& context, const catalog::EntitySet& scope,
                                             ir::PlanId input, std::string_view text);

/// Parses and lowers a $compute option.
[[nodiscard]] Result<ScopedNode> lower_compute_option(LoweringContext& context, const catalog::EntitySet& scope,
                                                      ir::PlanId input, std::string_view text, bool entity_rows);

/// Lowers a list of calculations into one Project that carries every incoming property followed
/// by the aliases, and returns it with the scope widened by the computed properties.
[[nodiscard]] Result<ScopedNode> lower_calculations(LoweringContext& context, const catalog::EntitySet& scope,
                                                    ir::PlanId input, std::string_view text,
                                                    const std::vector<odata_query::ComputeItem>& items,
                                                    std::string_view option, bool entity_rows);

/// The filterable and sortable flags of the expressions a computed property reads.
struct ReadRestrictions {
  bool filterable = true;
  bool sortable = true;
};

/// Lowers one related aggregate of a calculation: an Aggregate over the related rows grouped by
/// the navigation's keys, registered with the current frame; its placeholder then reads the
/// joined value. `entity_rows` is false once the rows were grouped.
[[nodiscard]] Result<ReadRestrictions> lower_related_aggregate(LoweringContext& context,
                                                               const catalog::EntitySet& scope, std::string_view option,
                                                               std::string_view text,
                                                               const odata_query::RelatedAggregate& aggregate,
                                                               bool entity_rows);

/// Clears the flags for the restrictions of every property `root` reads.
void note_read_restrictions(const LoweringContext& context, const catalog::EntitySet& set, ir::ExprId root,
                            ReadRestrictions& flags);

/// A measure with the column type and nullability of what it produces.
struct LoweredMeasure {
  ir::Measure measure;
  catalog::EdmType type;
  bool nullable = true;
};

/// Lowers one aggregation `value with method as alias` over `scope`.
[[nodiscard]] Result<LoweredMeasure> lower_aggregate_measure(LoweringContext& context, const catalog::EntitySet& scope,
                                                             std::string_view text, const ir::SharedText& alias,
                                                             ir::ExprId value, odata_query::AggregateMethod method);

/// Returns the column type of values of an IR scalar type.
[[nodiscard]] catalog::EdmType edm_type_for_scalar(const ir::ScalarType& type);
/// Returns the name of an Edm type in messages; an encoded key is "Edm.String".
[[nodiscard]] std::string_view edm_type_name(const catalog::EdmType& type);

/// Lowers groupby((paths, rollups), aggregate(...)) and aggregate(...) into an Aggregate (or, with
/// rollups, a Union of grouping sets) and the derived scope of its rows.
[[nodiscard]] Result<ScopedNode> lower_groupby(LoweringContext& context, const catalog::EntitySet& scope,
                                               ir::PlanId input, std::string_view text,
                                               const std::vector<odata_query::GroupingProperty>& paths,
                                               const std::vector<odata_query::Rollup>& rollups,
                                               const std::vector<odata_query::AggregateItem>& aggregates);

/// Resolves a grouping path to the column it groups by.
[[nodiscard]] Result<catalog::CatalogProperty> resolve_grouping_path(LoweringContext& context,
                                                                     const catalog::EntitySet& scope,
                                                                     std::string_view path);
/// Returns the group key of a grouping column, under its collation when it is text.
[[nodiscard]] Result<ir::KeyExpr> group_key_for_column(LoweringContext& context, const catalog::EntitySet& scope,
                                                       const catalog::CatalogProperty& column);

/// The columns and measures of a groupby step that names rollups.
struct RollupInput {
  std::vector<catalog::CatalogProperty> grouping;  // the grouping columns
  std::vector<catalog::CatalogProperty> aliases;   // the alias columns
  std::vector<catalog::CatalogProperty> rolled;    // every rollup's columns, in order, nullable
  std::vector<bool> declared_not_null;             // one per rolled column
  struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    bool all = false;
  };
  std::vector<Range> ranges;  // one per rollup
  std::vector<ir::Measure> measures;
};

/// Lowers the grouping sets of the rollups into a Union of one Aggregate per set, each marked by
/// "$rolled".
[[nodiscard]] Result<ScopedNode> lower_rollup(LoweringContext& context, const catalog::EntitySet& scope,
                                              ir::PlanId input, RollupInput rollup);

/// The most grouping sets the rollups of one step may produce, and the most rollup columns.
inline constexpr std::size_t max_grouping_sets = 32;
inline constexpr std::size_t max_rollup_columns = 62;

/// A hierarchy the set declares, with its node property.
struct ResolvedHierarchy {
  catalog::CatalogHierarchy hierarchy;
  catalog::CatalogProperty node;
};

/// Checks the three hierarchy arguments of a step against the set being read.
[[nodiscard]] Result<ResolvedHierarchy> resolve_hierarchy_arguments(const catalog::EntitySet& scope,
                                                                    std::string_view transformation,
                                                                    const odata_query::HierarchyArguments& arguments);

/// Lowers ancestors or descendants: the rows the walk from the start rows reaches.
[[nodiscard]] Result<ir::PlanId> lower_hierarchy_filter(LoweringContext& context, const catalog::EntitySet& set,
                                                        ir::PlanId input, std::string_view text,
                                                        const odata_query::HierarchyFilter& step);

/// Lowers traverse: the walk of the whole hierarchy restricted to the pipeline's rows, with
/// "$distance" and "$rank"; `scope` describes the pipeline's rows.
[[nodiscard]] Result<ir::PlanId> lower_traverse(LoweringContext& context, const catalog::EntitySet& set,
                                                const catalog::EntitySet& scope, ir::PlanId input,
                                                std::string_view text, const odata_query::Traverse& step);

/// Adds a literal, converting an arena failure.
[[nodiscard]] Result<ir::ExprId> literal_expression(ir::ExprArena& arena, ir::Value value);
/// Adds the path alias/column of a join side.
[[nodiscard]] Result<ir::ExprId> qualified_column_path(ir::ExprArena& arena, const ir::SharedText& alias,
                                                       const ir::SharedText& column);

}  // namespace vorel::odata::lower
