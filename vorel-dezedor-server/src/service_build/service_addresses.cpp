#include "service_build/service_addresses.hpp"

#include <netinet/in.h>

#include <cstring>

#include <fmt/format.h>

#include "net/socket.hpp"

namespace vorel::server::service_build {
namespace {

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

bool is_unspecified(const SocketAddress& address) {
  if (address.storage.ss_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in&>(address.storage).sin_addr.s_addr == htonl(INADDR_ANY);
  }
  if (address.storage.ss_family == AF_INET6) {
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6&>(address.storage).sin6_addr;
    return std::memcmp(&ip, &in6addr_any, sizeof ip) == 0;
  }
  return false;
}

// The host part of "host:port" or "[v6]:port", brackets kept.
std::string host_text(const SocketAddress& address) {
  std::string text = address.to_string();
  const auto colon = text.rfind(':');
  if (colon != std::string::npos) text.resize(colon);
  return text;
}

}  // namespace

std::string service_public_url(const config::ServiceSection& section, const SocketAddress& listen_address) {
  if (section.public_url) return std::string(without_trailing_slashes(*section.public_url));
  const std::string host = is_unspecified(listen_address) ? std::string("localhost") : host_text(listen_address);
  return fmt::format("http://{}:{}{}", host, listen_address.port(), without_trailing_slashes(section.root));
}

std::string vocabulary_url(std::string_view public_url) {
  const auto scheme_end = public_url.find("://");
  const std::size_t host_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const auto path = public_url.find('/', host_start);
  return fmt::format("{}/vocabularies/Vorel.Data.V1", public_url.substr(0, path));
}

}  // namespace vorel::server::service_build
