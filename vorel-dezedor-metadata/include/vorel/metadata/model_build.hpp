#pragma once
// The model build: one service's definitions and settings in, its entity model out.
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/catalog/set_access_policy.hpp>
#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/client_behaviour.hpp>
#include <vorel/metadata/csdl.hpp>

namespace vorel::metadata {

struct ModelBuildHooks;

/// One service rule that does not compile; it refuses the model.
struct RuleCompileError {
  std::string message;
  ir::SharedText entity;
  ir::SharedText rule_id;
  std::string kind;  // the rule kind's name
  friend bool operator==(const RuleCompileError&, const RuleCompileError&) = default;
};

/// Returns "rule `<id>` (<kind>) of `<entity>`: <message>".
[[nodiscard]] std::string display_rule_compile_error(const RuleCompileError& error);

/// A definition condition or validator that the rules derived from the definitions do not enforce.
struct DefinitionRuleNote {
  std::string data_source;
  std::string attribute_path;  // "editWhen", "validators[2]", "operationBindings[1].requiresWhen"
  std::string reason;
  std::optional<std::string> field;
  friend bool operator==(const DefinitionRuleNote&, const DefinitionRuleNote&) = default;
};

/// A security condition the server cannot enforce; the service build refuses the service for it.
struct UnenforceableCondition {
  std::string data_source;
  std::string subject;  // the attribute path, or an operation binding's operation type
  std::string reason;
  std::optional<std::string> field;
  std::optional<std::string> operation_id;  // an operation binding's, when it has one
  friend bool operator==(const UnenforceableCondition&, const UnenforceableCondition&) = default;
};

/// A definition validator the server cannot enforce; the service build refuses the service for it.
struct UnenforceableValidator {
  std::string data_source;
  std::string field;           // empty when the note names none
  std::string validator_type;  // "(unknown)" when it cannot be found
  std::string reason;          // "<attribute path>: <reason>"
  friend bool operator==(const UnenforceableValidator&, const UnenforceableValidator&) = default;
};

/// An entry point of a set that no rule declares: an access kind, or a bound operation.
struct UndeclaredEntry {
  std::string set;
  std::string entry;  // "read", "insert", "update", "delete", or the operation's name
  bool is_operation = false;
  friend bool operator==(const UndeclaredEntry&, const UndeclaredEntry&) = default;
};

/// A service's built entity model.
struct ServiceModel {
  catalog::ServiceCatalog catalog;
  CsdlDocument document;
  CsdlDocument own_vocabulary;
  DiagnosticList diagnostics;  // sorted, each once
  std::vector<RuleCompileError> rule_compile_errors;
  std::vector<DefinitionRuleNote> definition_rule_notes;
  std::vector<UnenforcedValidator> unenforced_validators;  // as the entity-type builder found them
  std::vector<UnenforceableValidator> unenforceable_validators;
  std::vector<UnenforceableCondition> unenforceable_conditions;
  std::vector<UndeclaredEntry> undeclared;
  std::vector<DroppedNavigation> dropped_navigations;
  std::map<std::pair<std::string, std::string>, catalog::FieldAccess> stream_field_rules;  // (set, field)
  std::vector<ClientDiagnostic> client_diagnostics;  // client conditions and validators not carried, in order
  std::map<std::string, SourceBindings> source_bindings;  // by data source: what its bindings restrict
};

/// Builds the model; no definition content makes it fail. `focus` names the (data source,
/// field) of a dropped navigation to rebuild with; an ordinary build passes none.
[[nodiscard]] ServiceModel build_model_pipeline(std::span<const platform::Json> definitions,
                                                const ServiceSettings& settings,
                                                std::optional<std::pair<std::string, std::string>> focus,
                                                const ModelBuildHooks& hooks);

/// Builds the model without a focus; gives the rule compile errors instead when there are any.
[[nodiscard]] std::expected<ServiceModel, std::vector<RuleCompileError>> build_service(
    std::span<const platform::Json> definitions, const ServiceSettings& settings, const ModelBuildHooks& hooks);

}  // namespace vorel::metadata
