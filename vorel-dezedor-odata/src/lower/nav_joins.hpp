#pragma once
// The joins that realise a scope's joined columns.
#include "lower/lowering_context.hpp"

namespace vorel::odata::lower {

/// Replaces the scope's base read, in place, by the read of its set left-joined along the chain
/// of every joined column, each exposed under its alias; returns whether joins were added.
[[nodiscard]] Result<bool> join_scope_navigations(LoweringContext& context);

}  // namespace vorel::odata::lower
