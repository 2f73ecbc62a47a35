#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fmt/format.h>

#include "net/socket.hpp"

namespace vorel::server {
namespace {

std::string os_error_text(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

}  // namespace

OwnedSocket& OwnedSocket::operator=(OwnedSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedSocket::~OwnedSocket() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SocketAddress::to_string() const {
  char host[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET6) {
    const auto* address = reinterpret_cast<const sockaddr_in6*>(&storage);
    ::inet_ntop(AF_INET6, &address->sin6_addr, host, sizeof host);
    return fmt::format("[{}]:{}", host, ntohs(address->sin6_port));
  }
  const auto* address = reinterpret_cast<const sockaddr_in*>(&storage);
  ::inet_ntop(AF_INET, &address->sin_addr, host, sizeof host);
  return fmt::format("{}:{}", host, ntohs(address->sin_port));
}

unsigned short SocketAddress::port() const {
  return storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port)
                                       : ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

bool SocketAddress::is_loopback() const {
  if (storage.ss_family == AF_INET6) {
    const auto* address = reinterpret_cast<const sockaddr_in6*>(&storage);
    return IN6_IS_ADDR_LOOPBACK(&address->sin6_addr);
  }
  const auto* address = reinterpret_cast<const sockaddr_in*>(&storage);
  return (ntohl(address->sin_addr.s_addr) >> 24) == 127;
}

std::expected<std::vector<SocketAddress>, std::string> resolve_listen_text(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return std::unexpected("invalid socket address");
  }
  std::string host(text.substr(0, colon));
  const std::string port(text.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
      std::stoul(port) > 65535) {
    return std::unexpected("invalid port value");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* results = nullptr;
  if (const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &results); status != 0) {
    return std::unexpected(status == EAI_SYSTEM ? os_error_text(errno) : std::string(::gai_strerror(status)));
  }
  std::vector<SocketAddress> addresses;
  for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    SocketAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    addresses.push_back(address);
  }
  ::freeaddrinfo(results);
  return addresses;
}

std::expected<OwnedSocket, std::string> resolve_and_bind(std::string_view listen_text) {
  auto addresses = resolve_listen_text(listen_text);
  if (!addresses) {
    return std::unexpected(fmt::format("listen {}: {}", listen_text, addresses.error()));
  }
  if (addresses->empty()) {
    return std::unexpected(fmt::format("listen {}: could not resolve to any addresses", listen_text));
  }
  std::string last_error;
  for (const SocketAddress& address : *addresses) {
    OwnedSocket socket(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
      last_error = os_error_text(errno);
      continue;
    }
    // A restart must not fail on connections of the previous process still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 ||
        ::listen(socket.get(), 128) != 0) {
      last_error = os_error_text(errno);
      continue;
    }
    const int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
      last_error = os_error_text(errno);
      continue;
    }
    return socket;
  }
  return std::unexpected(fmt::format("listen {}: {}", listen_text, last_error));
}

std::expected<SocketAddress, std::string> local_address(int fd) {
  SocketAddress address;
  address.length = sizeof address.storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address.storage), &address.length) != 0) {
    return std::unexpected(os_error_text(errno));
  }
  return address;
}

}  // namespace vorel::server
