#pragma once
// Warnings about request-context values that a service's security reads although nothing
// checks them against data: any caller can send another value and change the outcome.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vorel/catalog/set_access_policy.hpp>
#include <vorel/metadata/model_operation.hpp>
#include <vorel/metadata/source_facts.hpp>
#include <vorel/rules/rule.hpp>

namespace vorel::metadata {

struct ServiceModel;

/// The row restriction of one operation binding, as restriction text with `context.` paths.
struct BindingRowRestriction {
  std::optional<std::string> operation_id;  // none for a binding without an id
  OperationType operation_type = OperationType::fetch;
  std::string restriction;
};

/// What one entity set's security reads: its bindings' row restrictions and its access policy.
struct SetSecurityView {
  std::string set;
  std::vector<BindingRowRestriction> row_restrictions;
  const catalog::SetAccessPolicy* policy = nullptr;  // none when the set has no policy
};

/// A declared request-context value and whether an authorising rule checks it.
struct ContextValueDeclaration {
  std::string name;
  bool authorised = false;
};

/// Returns one warning per (value, check) where a check reads a declared request-context value
/// that has no authorising rule, sorted by bytes without repeats.
[[nodiscard]] std::vector<std::string> explain_access(std::span<const SetSecurityView> sets,
                                                      std::span<const rules::Rule> compiled_rules,
                                                      std::span<const ContextValueDeclaration> values);

/// The row restrictions of a source's bindings, each with the request-context values it reads
/// written as `context.` paths. The text only names what a restriction reads; the request side
/// binds the values as typed literals through the condition's aliases.
[[nodiscard]] std::vector<BindingRowRestriction> binding_row_restrictions(const SourceBindings& bindings);

/// `explain_access` over a built model: every published set with its bindings' row restrictions
/// and its access policy.
[[nodiscard]] std::vector<std::string> explain_model_access(const ServiceModel& model,
                                                            std::span<const ContextValueDeclaration> values);

}  // namespace vorel::metadata
