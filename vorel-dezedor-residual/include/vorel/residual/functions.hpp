#pragma once
// The thirty built-in functions of Call expressions, over evaluated arguments.
#include <cstdint>
#include <span>

#include <vorel/ir/decimal.hpp>
#include <vorel/ir/function.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/residual/error.hpp>

namespace vorel::residual {

/// Applies a function to its evaluated arguments under the call's collation code (255 for
/// none); any null argument gives null. `now` is the run's current date-time.
[[nodiscard]] Result<ir::Value> call_function(ir::Function function, std::span<const ir::Value> args,
                                              std::uint8_t collation, const ir::DateTimeOffset& now);

/// Returns nanoseconds as seconds, exactly, with trailing zero digits dropped (1.5, 2, 0).
[[nodiscard]] ir::Decimal seconds_from_nanos(__int128 nanos);

}  // namespace vorel::residual
