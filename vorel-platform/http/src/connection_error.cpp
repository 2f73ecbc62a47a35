#include "connection_error.hpp"

#include <string>

namespace vorel::platform::http {

namespace {
class ConnectionErrorCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "http_server"; }
  std::string message(int value) const override {
    switch (static_cast<ConnectionError>(value)) {
      case ConnectionError::idle_timeout:
        return "connection idle timeout";
      case ConnectionError::setup_timeout:
        return "protocol-detection read timed out";
      case ConnectionError::graceful_stop:
        return "server is stopping";
      case ConnectionError::forced_stop:
        return "server stopped";
      case ConnectionError::head_timeout:
        return "request head timed out";
    }
    return "unknown connection error";
  }
};
}  // namespace

boost::system::error_code make_error_code(ConnectionError error) noexcept {
  static const ConnectionErrorCategory category;
  return {static_cast<int>(error), category};
}

}  // namespace vorel::platform::http
