#pragma once
// The identifiers every request gets: a request id (the caller's or a counter value) and an
// operation id (a random UUID).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorel::server {

/// Returns the caller's `x-request-id` when it is 1 to 128 bytes of header text, else the decimal
/// text of the next value of the process-wide counter (the first is "1").
[[nodiscard]] std::string choose_request_id(std::optional<std::string_view> caller_value);

/// A version-4 UUID drawn from the operating system's random source.
struct OperationId {
  std::array<std::uint8_t, 16> bytes{};

  /// Returns the 36-character lower-case hyphenated form.
  [[nodiscard]] std::string text() const;
  /// Returns the 32 lower-case hex digits without hyphens.
  [[nodiscard]] std::string hex() const;
};

/// Draws a new operation id; fails with "could not retrieve random bytes for uuid: {}".
[[nodiscard]] std::expected<OperationId, std::string> new_operation_id();

}  // namespace vorel::server
