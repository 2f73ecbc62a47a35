#pragma once
// Number texts of definition objects.
#include <string>

namespace vorel::definitions {

/// Returns the shortest decimal text that reads back as `value` (which must be finite): plain
/// with at least one digit after the point when the power of ten of the first digit lies in
/// [-5, 15] ("1000.0", "0.00001"), else in exponent form with a sign ("1e+16", "1.5e-7").
[[nodiscard]] std::string double_number_text(double value);

}  // namespace vorel::definitions
