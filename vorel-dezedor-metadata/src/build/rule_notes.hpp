#pragma once
// What becomes of the definition conditions and validators that no rule enforces: security
// conditions and validators the service build refuses the service for, and operation-binding
// gates that are cleared.
#include <vector>

#include <vorel/metadata/definition_set.hpp>
#include <vorel/metadata/model_diagnostic.hpp>

namespace vorel::catalog {
class ServiceCatalog;
}

namespace vorel::metadata {

struct DefinitionRuleNote;
struct UnenforceableCondition;
struct UnenforceableValidator;

/// Returns a note for every field condition (`visibleWhen`, `readOnlyWhen`, `editWhen`,
/// `requiredWhen`) and every field validator of the published definitions, since no rule can
/// enforce them while the rule language is missing. Operation-binding `requiresWhen` conditions
/// are security gates: each becomes an unenforceable condition at once, so that the service is
/// refused rather than served with the gate open. A `requiredWhen` condition and a `valueMap`,
/// which do not refuse the service, each get a `NotEnforced` diagnostic on their field.
[[nodiscard]] std::vector<DefinitionRuleNote> notes_without_rule_language(
    const DefinitionSet& published, std::vector<UnenforceableCondition>& conditions, DiagnosticList& diagnostics);

/// Turns field-condition notes into unenforceable conditions, and operation-binding notes into
/// cleared gates (a binding with an `operationId`) or unenforceable conditions (one without).
void dispatch_definition_rule_notes(const std::vector<DefinitionRuleNote>& notes, const DefinitionSet& published,
                                    catalog::ServiceCatalog& catalog, std::vector<UnenforceableCondition>& conditions);

/// Returns the unenforceable validators the validator notes name, sorted, each once.
[[nodiscard]] std::vector<UnenforceableValidator> unenforceable_validators(const std::vector<DefinitionRuleNote>& notes,
                                                                           const DefinitionSet& published);

}  // namespace vorel::metadata
