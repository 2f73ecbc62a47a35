#pragma once
// Runs the engine's planned reads through the execution layer on the service's backends.
#include <memory>

#include <vorel/exec/service_backends.hpp>
#include <vorel/odata/read_executor.hpp>

namespace vorel::server::service_build {

/// Returns the read runner of a service whose sets are bound on `backends`.
[[nodiscard]] std::shared_ptr<const odata::ReadRunner> exec_read_runner(std::shared_ptr<exec::ServiceBackends> backends);

/// Returns the execution context of one read: the engine's limits and the statement's time budget.
[[nodiscard]] backend::ExecContext read_exec_context(const odata::ExecContext& context);

}  // namespace vorel::server::service_build
