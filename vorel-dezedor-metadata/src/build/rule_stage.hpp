#pragma once
// The rule stage of the model build. The rule language is not part of this server yet, so a
// service that declares rules cannot have them enforced: each declared rule is reported as not
// compiling, which refuses the service with a message naming it, instead of serving without it.
#include <vector>

namespace vorel::metadata {

struct BuildContext;
struct ClientDiagnostic;
struct CsdlDocument;
struct ModelBuildHooks;
struct ServiceSettings;
struct RuleCompileError;

/// Reads the rule model back from the document and derives the published definitions' client
/// behaviour, when both hooks are wired; gives the conditions and validators it cannot carry.
/// The rules and validators it derives are not kept: without the rule language nothing compiles
/// them, and the rule notes already report every condition and validator as not enforced.
[[nodiscard]] std::vector<ClientDiagnostic> derive_client_behaviour(const CsdlDocument& document,
                                                                    const BuildContext& context,
                                                                    const ModelBuildHooks& hooks);

/// Returns one compile error per rule the settings declare, in declaration order.
[[nodiscard]] std::vector<RuleCompileError> compile_declared_rules(const ServiceSettings& settings);

}  // namespace vorel::metadata
