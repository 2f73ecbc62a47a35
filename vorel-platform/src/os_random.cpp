#include <vorel/platform/os_random.hpp>

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace vorel::platform {

std::expected<void, std::string> fill_os_random(std::span<std::byte> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked for large requests or when a signal arrives.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("reading random bytes failed: {}", std::strerror(errno)));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  if (auto filled = fill_os_random(std::as_writable_bytes(std::span(&value, 1))); !filled) {
    fmt::print(stderr, "{}\n", filled.error());
    std::abort();
  }
  return value;
}

}  // namespace vorel::platform
