#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vorel::backend {

/// What a backend imposes on columns of its own accord.
struct TypeProfile {
  std::string default_collation;                                           // a text column's collation when none is declared
  std::optional<std::uint32_t> default_fraction_digits;                    // when a field declares no `precision`
  std::optional<std::pair<std::uint32_t, std::uint32_t>> decimal_limits;  // largest precision, scale
  std::optional<std::pair<std::int32_t, std::int32_t>> year_range;         // first, last
  std::uint32_t max_fraction_digits = 6;
  friend bool operator==(const TypeProfile&, const TypeProfile&) = default;
};

/// Returns the profile the service build uses for a service whose database has no record.
[[nodiscard]] TypeProfile fallback_type_profile();

}  // namespace vorel::backend
