#include <vorel/backend/type_profile.hpp>

namespace vorel::backend {

TypeProfile fallback_type_profile() {
  return TypeProfile{.default_collation = "utf8mb4_bin", .max_fraction_digits = 9};
}

}  // namespace vorel::backend
