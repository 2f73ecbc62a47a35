#pragma once
#include <vorel/catalog/fwd.hpp>

namespace vorel::backend {
/// Returns whether values of the two types can be compared with each other: every number
/// (integers, floating point, decimals of any facets, stored keys behind an encoding) compares
/// with every other number; any other type compares only with itself. Never fails.
[[nodiscard]] bool edm_types_comparable(const catalog::EdmType& first, const catalog::EdmType& second) noexcept;
}  // namespace vorel::backend
