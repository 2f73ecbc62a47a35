#pragma once
// Refuses a `security` section that names an entity set or an operation the service lacks.
#include <optional>
#include <span>
#include <string>

#include <vorel/catalog/fwd.hpp>
#include <vorel/config/service_section.hpp>

namespace vorel::server::service_build {

/// Returns "security: `<set>` is not an entity set of the service" or "security.<set>.operations:
/// `<op>` is not an operation the set declares" for the first entry in key order that fails.
[[nodiscard]] std::optional<std::string> check_security_targets(const config::SecuritySection& security,
                                                                std::span<const catalog::EntitySet> sets);

}  // namespace vorel::server::service_build
