#include <vorel/config/bounded_file.hpp>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vorel::config {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

FileReadError system_error(int error) { return {.kind = FileReadError::Kind::system, .os_error = error}; }

}  // namespace

std::string FileReadError::text() const {
  switch (kind) {
    case Kind::not_regular:
      return "not a regular file";
    case Kind::too_long:
      return fmt::format("longer than {} bytes", max_bytes);
    case Kind::system:
      break;
  }
  return fmt::format("{} (os error {})", std::strerror(os_error), os_error);
}

std::expected<std::string, FileReadError> read_bounded_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                            FileKinds kinds) {
  int flags = O_RDONLY | O_CLOEXEC;
  if (kinds == FileKinds::regular_only) flags |= O_NONBLOCK;  // opening a FIFO must not wait for a writer
  Descriptor file(::open(path.c_str(), flags));
  if (file.get() < 0) return std::unexpected(system_error(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(system_error(errno));
  if (S_ISDIR(status.st_mode)) return std::unexpected(system_error(EISDIR));
  if (kinds == FileKinds::regular_only && !S_ISREG(status.st_mode)) {
    return std::unexpected(FileReadError{.kind = FileReadError::Kind::not_regular});
  }
  const FileReadError too_long{.kind = FileReadError::Kind::too_long, .max_bytes = max_bytes};
  if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > max_bytes) {
    return std::unexpected(too_long);
  }
  // The size is only a hint (the file may grow while it is read): reading stops one byte past the cap.
  std::string text;
  text.reserve(S_ISREG(status.st_mode) ? static_cast<std::size_t>(status.st_size) : 4096);
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error(errno));
    }
    if (got == 0) break;
    if (text.size() + static_cast<std::size_t>(got) > max_bytes) return std::unexpected(too_long);
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace vorel::config
