#pragma once
// How a caller proves who it is, as the service's OpenAPI document describes it.
#include <string>
#include <string_view>
#include <variant>

#include <vorel/config/auth_section.hpp>

namespace vorel::server::service_build {

inline constexpr std::string_view default_user_header = "x-vorel-user";
inline constexpr std::string_view default_roles_header = "x-vorel-roles";

/// No header identifies the caller (`anonymous`, `fixed`).
struct NoAuthHeaders {
  friend bool operator==(const NoAuthHeaders&, const NoAuthHeaders&) = default;
};
/// A bearer token in `Authorization` (`jwt`).
struct BearerToken {
  friend bool operator==(const BearerToken&, const BearerToken&) = default;
};
/// The development authenticator's plain user and roles headers (`dev-headers`).
struct DevHeaders {
  std::string user_header;
  std::string roles_header;
  friend bool operator==(const DevHeaders&, const DevHeaders&) = default;
};

using AuthHeaders = std::variant<NoAuthHeaders, BearerToken, DevHeaders>;

/// Returns what the configured authenticator reads; configured header names are taken as written.
[[nodiscard]] AuthHeaders dev_header_names(const config::AuthSection& auth);

}  // namespace vorel::server::service_build
