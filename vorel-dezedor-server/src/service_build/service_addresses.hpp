#pragma once
// Where a service is published: its public URL, and the address of its own vocabulary that its
// CSDL documents reference.
#include <string>
#include <string_view>

#include <vorel/config/service_section.hpp>

namespace vorel::server {
struct SocketAddress;
}  // namespace vorel::server

namespace vorel::server::service_build {

/// Returns `public_url` without trailing "/", else "http://<host>:<port><root>" from the bound
/// address ("localhost" for an unspecified one, IPv6 in brackets) and the root without trailing "/".
[[nodiscard]] std::string service_public_url(const config::ServiceSection& section, const SocketAddress& listen_address);

/// Returns the scheme, host and port of `public_url` followed by "/vocabularies/Vorel.Data.V1".
[[nodiscard]] std::string vocabulary_url(std::string_view public_url);

}  // namespace vorel::server::service_build
