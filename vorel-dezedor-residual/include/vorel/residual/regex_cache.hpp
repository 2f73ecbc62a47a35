#pragma once
// The per-run cache of patterns that are not literal in the program.
#include <cstddef>

namespace vorel::residual {

/// Keeps the translation outcomes of up to 256 patterns for one run.
class RegexCache {
 public:
  static constexpr std::size_t capacity = 256;
};

}  // namespace vorel::residual
