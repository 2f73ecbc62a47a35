#pragma once
#include <string_view>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::odata {

/// Turns an execution error into the error the client sees; database texts and internal faults
/// are reduced to fixed sentences and logged, retryable failures answer 503 with Retry-After.
[[nodiscard]] ODataError map_engine_error(const ir::ExecError& error);

/// Turns the failures of a failed check into one error with details; `prefix` is the path of the
/// entity written (empty when none) and goes before each detail's target.
[[nodiscard]] ODataError map_check_failures(const std::vector<ir::CheckDetail>& failures, std::string_view prefix);

}  // namespace vorel::odata
