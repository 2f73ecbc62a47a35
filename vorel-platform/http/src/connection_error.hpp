#pragma once
// Why the server ended a connection on its own, as error codes the I/O calls report.
#include <boost/system/error_code.hpp>

namespace vorel::platform::http {

enum class ConnectionError : int {
  idle_timeout = 1,    // "connection idle timeout"
  setup_timeout,       // "protocol-detection read timed out"
  graceful_stop,       // "server is stopping"
  forced_stop,         // "server stopped"
  head_timeout,        // "request head timed out"
};

/// Returns the error code for `error` in this layer's category.
[[nodiscard]] boost::system::error_code make_error_code(ConnectionError error) noexcept;

}  // namespace vorel::platform::http

template <>
struct boost::system::is_error_code_enum<vorel::platform::http::ConnectionError> : std::true_type {};
