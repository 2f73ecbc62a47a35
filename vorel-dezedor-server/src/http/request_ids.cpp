#include "http/request_ids.hpp"

#include <atomic>
#include <cstddef>
#include <span>

#include <fmt/format.h>
#include <vorel/platform/os_random.hpp>

#include "http/header_text.hpp"

namespace vorel::server {
namespace {

constexpr std::size_t max_request_id_bytes = 128;

// Survives reloads: one counter for the whole process.
constinit std::atomic<std::uint64_t> request_counter{1};

constexpr char hex_digits[] = "0123456789abcdef";

}  // namespace

std::string choose_request_id(std::optional<std::string_view> caller_value) {
  if (caller_value && !caller_value->empty() && caller_value->size() <= max_request_id_bytes &&
      is_header_text(*caller_value)) {
    return std::string(*caller_value);
  }
  return fmt::format_int(request_counter.fetch_add(1)).str();
}

std::string OperationId::text() const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex_digits[bytes[i] >> 4];
    out += hex_digits[bytes[i] & 0x0f];
  }
  return out;
}

std::string OperationId::hex() const {
  std::string out;
  out.reserve(32);
  for (const std::uint8_t byte : bytes) {
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0x0f];
  }
  return out;
}

std::expected<OperationId, std::string> new_operation_id() {
  OperationId id;
  if (auto filled = platform::fill_os_random(std::as_writable_bytes(std::span(id.bytes))); !filled) {
    return std::unexpected(fmt::format("could not retrieve random bytes for uuid: {}", filled.error()));
  }
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);
  return id;
}

}  // namespace vorel::server
