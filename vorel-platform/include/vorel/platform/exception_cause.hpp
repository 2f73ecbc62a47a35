#pragma once
// The cause of a caught exception as text for a log field, so that a `catch (...)` never drops it.
#include <exception>
#include <string>

namespace vorel::platform {

/// Returns the exception's `what()` when it is a std::exception, otherwise a sentence naming its type
/// ("an exception of type int"); "no exception" for a null pointer.
[[nodiscard]] std::string exception_cause(const std::exception_ptr& error);

/// Returns the cause of the exception being handled; call it only inside a `catch` block.
[[nodiscard]] std::string current_exception_cause();

}  // namespace vorel::platform
