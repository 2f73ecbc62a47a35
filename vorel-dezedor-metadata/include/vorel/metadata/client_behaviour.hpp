#pragma once
// How a client form treats each field (visible, read-only, required, allowed values, validators)
// and when an operation binding may run, turned into rules and validators the server enforces.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/metadata/definition_set.hpp>
#include <vorel/rules/rule.hpp>
#include <vorel/rules/validator.hpp>

namespace vorel::rules {
class NameResolver;
}

namespace vorel::metadata {

/// A condition or validator the server does not enforce, and why.
struct ClientDiagnostic {
  std::string data_source;
  std::string attribute;  // "visibleWhen", "operationBindings[2].requiresWhen", "validators[0].applyWhen"
  std::string message;
  std::optional<std::string> field;
  friend bool operator==(const ClientDiagnostic&, const ClientDiagnostic&) = default;
};

struct ClientBehaviour {
  std::vector<rules::Rule> rules;
  std::vector<rules::Validator> validators;
  std::vector<ClientDiagnostic> diagnostics;
};

/// Makes the rules, validators and diagnostics of every definition (client copies, by data-source
/// name) whose entity the resolver knows. Never fails.
[[nodiscard]] ClientBehaviour publish_client_behaviour(const DefinitionSet& definitions,
                                                       const rules::NameResolver& resolver,
                                                       std::span<const std::string> context_values);

/// Makes a rule or validator id from text: every character but `_`, letters and numbers becomes
/// `_`, and `_` goes in front of an empty text or one that does not start with `_` or a letter.
[[nodiscard]] std::string identifier_from_text(std::string_view text);

}  // namespace vorel::metadata
