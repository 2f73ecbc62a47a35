#pragma once
#include <cstdint>
#include <expected>
#include <string>

namespace vorel::observe {

enum class ErrorCode : std::uint8_t {
  already_installed,  // another telemetry configuration is running in this process
};

/// The one error of the telemetry library.
struct Error {
  ErrorCode code;
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace vorel::observe
