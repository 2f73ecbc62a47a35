#pragma once
// Three-valued truth: conjunction is the minimum, disjunction the maximum, negation 2 minus it.
#include <cstdint>

#include <vorel/ir/value.hpp>
#include <vorel/residual/error.hpp>

namespace vorel::residual {

enum class Truth : std::uint8_t { false_ = 0, unknown = 1, true_ = 2 };

/// Reads null as unknown and a boolean as itself; anything else fails with "expected a
/// boolean, found {type}".
[[nodiscard]] Result<Truth> as_truth(const ir::Value& value);
/// Returns false, null or true.
[[nodiscard]] ir::Value truth_to_value(Truth truth);

}  // namespace vorel::residual
