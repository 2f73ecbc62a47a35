#pragma once
// The rule stage of the model build. The rule language is not part of this server yet, so a
// service that declares rules cannot have them enforced: each declared rule is reported as not
// compiling, which refuses the service with a message naming it, instead of serving without it.
#include <vector>

namespace vorel::metadata {

struct ServiceSettings;
struct RuleCompileError;

/// Returns one compile error per rule the settings declare, in declaration order.
[[nodiscard]] std::vector<RuleCompileError> compile_declared_rules(const ServiceSettings& settings);

}  // namespace vorel::metadata
