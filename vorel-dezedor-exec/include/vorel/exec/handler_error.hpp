#pragma once
// The execution error of a data-source handler's own failure.
#include <cstdint>
#include <optional>
#include <string_view>

#include <vorel/ir/exec_error.hpp>

namespace vorel::exec {

/// Builds the handler error: its text is `message` alone; an empty target is no target; the
/// category is carried as given (values outside the known ones read as validation later).
[[nodiscard]] ir::ExecError handler_error(std::uint8_t category, std::string_view code,
                                          std::optional<std::string_view> target, std::string_view message);

}  // namespace vorel::exec
