#pragma once
// The plan that yields an entity set's rows, and the key pairs that correlate a sub-plan over a
// navigation's target with the row outside it.
#include <span>
#include <utility>
#include <vector>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/catalog/entity_set.hpp>
#include <vorel/ir/expr.hpp>

#include "lower/lowering_context.hpp"

namespace vorel::odata::lower {

/// Adds the read of a set: a Scan, or for a union set the Union of its members' projections.
/// A set whose access policy restricts rows is refused (403): its row conditions are not enforced yet.
[[nodiscard]] Result<ir::PlanId> lower_set_source(LoweringContext& context, const catalog::EntitySet& set);

/// Refuses a read of a set whose access policy restricts rows.
[[nodiscard]] Result<void> check_rows_unrestricted(const LoweringContext& context, const catalog::EntitySet& set);

/// Refuses to correlate a sub-plan with the rows of a union set: a correlated read starts at a
/// scan of one set.
[[nodiscard]] Result<void> check_correlatable(const catalog::EntitySet& set);

/// Adds a Field of the current row with the one segment `name`.
[[nodiscard]] Result<ir::ExprId> add_column_ref(ir::ExprArena& arena, ir::SharedText name);
/// Adds a Field of the current row with the path `path`.
[[nodiscard]] Result<ir::ExprId> add_path_ref(ir::ExprArena& arena, std::vector<ir::SharedText> path);
/// Adds an expression that is always null and types as `type`.
[[nodiscard]] Result<ir::ExprId> typed_null(LoweringContext& context, const catalog::EdmType& type);

/// The key pairs of a direct navigation of `source`; `reversed` puts the target side outside.
[[nodiscard]] Result<std::vector<ir::KeyPair>> navigation_key_pairs(const LoweringContext& context,
                                                                   const catalog::EntitySet& source,
                                                                   const catalog::CatalogNavigation& navigation,
                                                                   std::span<const catalog::CatalogProperty> target,
                                                                   bool reversed);
/// The key pairs between `first` and the properties of a second set over (first, second) name pairs.
[[nodiscard]] Result<std::vector<ir::KeyPair>> link_key_pairs(const LoweringContext& context,
                                                             const catalog::EntitySet& first,
                                                             std::span<const catalog::CatalogProperty> second,
                                                             std::span<const catalog::NamePair> pairs, bool reversed);

}  // namespace vorel::odata::lower
