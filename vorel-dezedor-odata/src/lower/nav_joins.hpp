#pragma once
// The joins that realise a scope's joined columns.
#include "lower/lowering_context.hpp"

namespace vorel::odata::lower {

/// Replaces the scope's base read, in place, by the read of its set left-joined along the chain
/// of every joined column, each exposed under its alias, then with every related aggregate;
/// the calculation projections pass the new columns through. Returns whether joins were added.
[[nodiscard]] Result<bool> join_scope_navigations(LoweringContext& context);

/// The name of the i-th group key of a related aggregate's sub-plan: "$k0", "$k1"...
[[nodiscard]] ir::SharedText related_key_name(std::size_t index);

}  // namespace vorel::odata::lower
