#pragma once
// Listening sockets as plain file descriptors, before the async runtime takes them over.
#include <expected>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace vorel::server {

/// An IPv4 or IPv6 socket address.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  /// Returns "127.0.0.1:8080" or "[::1]:8080".
  [[nodiscard]] std::string to_string() const;
  [[nodiscard]] unsigned short port() const;
  [[nodiscard]] bool is_loopback() const;
};

/// Owns a file descriptor and closes it when destroyed.
class OwnedSocket {
 public:
  OwnedSocket() = default;
  explicit OwnedSocket(int fd) noexcept : fd_(fd) {}
  OwnedSocket(OwnedSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedSocket& operator=(OwnedSocket&& other) noexcept;
  ~OwnedSocket();

  [[nodiscard]] int get() const noexcept { return fd_; }
  /// Gives up ownership; the caller closes the descriptor.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

/// Resolves "host:port" with the system resolver, in the resolver's order.
[[nodiscard]] std::expected<std::vector<SocketAddress>, std::string> resolve_listen_text(std::string_view text);

/// Resolves and binds the first address that binds and listens (backlog 128, non-blocking).
[[nodiscard]] std::expected<OwnedSocket, std::string> resolve_and_bind(std::string_view listen_text);

/// Returns the local address of a bound socket.
[[nodiscard]] std::expected<SocketAddress, std::string> local_address(int fd);

}  // namespace vorel::server
