#pragma once
// One served stream property of a service, as its settings declare it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorel::metadata {

inline constexpr std::uint64_t default_stream_max_bytes = 268435456;  // 256 MiB

struct StreamDeclaration {
  std::uint64_t max_bytes = default_stream_max_bytes;
  std::string set;
  std::string property;
  std::vector<std::string> content_types;
  std::optional<std::string> stream_field;  // `property`, when the definition declares it as a stream field
  friend bool operator==(const StreamDeclaration&, const StreamDeclaration&) = default;
};

}  // namespace vorel::metadata
