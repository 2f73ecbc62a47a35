#pragma once
// A model whose validators or security conditions the server cannot enforce is refused, so that
// no service runs with a check it silently skips.
#include <optional>
#include <string>

#include <vorel/metadata/model_build.hpp>

namespace vorel::server::service_build {

/// Returns "<n> validator(s) cannot be enforced by this server; ...:" with one line per
/// validator, else the same for security conditions, else nothing. Validators come first and
/// only one of the two texts is given.
[[nodiscard]] std::optional<std::string> unenforceable_refusal(const metadata::ServiceModel& model);

}  // namespace vorel::server::service_build
