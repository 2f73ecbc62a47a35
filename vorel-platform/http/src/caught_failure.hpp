#pragma once
#include <string_view>

#include <vorel/platform/log.hpp>

namespace vorel::platform::http {

/// Logs the exception being handled with its cause in the field `error`, unless it is the cancellation
/// of an operation whose connection is being torn down; call it only inside a `catch` block.
void log_caught_failure(LogLevel level, std::string_view message);

}  // namespace vorel::platform::http
