#include "service_build/dev_header_names.hpp"

namespace vorel::server::service_build {

AuthHeaders dev_header_names(const config::AuthSection& auth) {
  switch (auth.kind) {
    case config::AuthSection::Kind::anonymous:
    case config::AuthSection::Kind::fixed:
      return NoAuthHeaders{};
    case config::AuthSection::Kind::jwt:
      return BearerToken{};
    case config::AuthSection::Kind::dev_headers:
      break;
  }
  return DevHeaders{.user_header = auth.user_header.value_or(std::string(default_user_header)),
                    .roles_header = auth.roles_header.value_or(std::string(default_roles_header))};
}

}  // namespace vorel::server::service_build
