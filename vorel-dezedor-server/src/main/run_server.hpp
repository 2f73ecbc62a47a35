#pragma once
#include "main/command_line.hpp"

namespace vorel::server {

/// Runs the serving mode to its end and returns the process exit code; some failures end the process at once.
[[nodiscard]] int run_server(ServeOptions options);

}  // namespace vorel::server
