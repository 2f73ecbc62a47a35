#include "caught_failure.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <vorel/platform/exception_cause.hpp>

#include "connection_settings.hpp"

namespace vorel::platform::http {

void log_caught_failure(LogLevel level, std::string_view message) {
  try {
    throw;
  } catch (const boost::system::system_error& error) {
    if (error.code() == boost::asio::error::operation_aborted) return;
    log_event(log_target, level, message, {LogField{"error", std::string(error.what())}});
  } catch (...) {
    log_event(log_target, level, message, {LogField{"error", current_exception_cause()}});
  }
}

}  // namespace vorel::platform::http
