#pragma once
// Reading a file the configuration names, up to a stated size, so that naming a device such as
// /dev/zero or a FIFO by mistake is refused instead of read until memory runs out or waited on
// for ever.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vorel::config {

/// The most a configuration file, a rules file or one definition file may hold.
inline constexpr std::uint64_t max_config_file_bytes = 16U << 20;
inline constexpr std::uint64_t max_rules_file_bytes = 16U << 20;
inline constexpr std::uint64_t max_definition_file_bytes = 64U << 20;
/// The most a file holding one secret or one path may hold.
inline constexpr std::uint64_t max_value_file_bytes = 65536;

/// Which files a read accepts: only regular files, or also devices and FIFOs (a secret may come
/// through a pipe); a directory is always refused.
enum class FileKinds : std::uint8_t { regular_only, any };

struct FileReadError {
  enum class Kind : std::uint8_t { system, not_regular, too_long };
  Kind kind = Kind::system;
  int os_error = 0;             // system: the errno value
  std::uint64_t max_bytes = 0;  // too_long: the cap
  /// "No such file or directory (os error 2)", "not a regular file" or "longer than N bytes".
  [[nodiscard]] std::string text() const;
};

/// Reads the whole file when it holds at most `max_bytes` bytes. With `regular_only` the file is
/// opened without waiting, so a FIFO is refused at once rather than blocking the caller.
[[nodiscard]] std::expected<std::string, FileReadError> read_bounded_file(const std::filesystem::path& path,
                                                                          std::uint64_t max_bytes,
                                                                          FileKinds kinds = FileKinds::regular_only);

}  // namespace vorel::config
