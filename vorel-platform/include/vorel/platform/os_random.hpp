#pragma once
// Random bytes from the operating system's generator, for ids and random choices.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace vorel::platform {

/// Fills `bytes` from the system's random source; returns the error text when it cannot.
[[nodiscard]] std::expected<void, std::string> fill_os_random(std::span<std::byte> bytes);

/// Returns a random number from the system's random source. The source does not fail once the
/// kernel has seeded it; when it does anyway, the process ends with a message.
[[nodiscard]] std::uint64_t random_u64();

}  // namespace vorel::platform
