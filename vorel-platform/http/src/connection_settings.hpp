#pragma once
#include <chrono>

namespace vorel::platform::http {

/// The per-connection limits fixed when the server is built.
struct ConnectionSettings {
  std::chrono::nanoseconds idle_timeout;
  std::chrono::nanoseconds setup_limit;
  std::chrono::nanoseconds ping_interval;
  std::chrono::nanoseconds ping_timeout;
  std::chrono::nanoseconds head_limit;
};

/// The log target of this layer; it does not start with "vorel", so only its errors show by default.
inline constexpr const char* log_target = "http_server";

}  // namespace vorel::platform::http
