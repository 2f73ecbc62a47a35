#pragma once
// The model's record of one operation of a data source: a named operation binding, a default
// binding without an id, or an operation declared under `operations`.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/catalog/operation_declaration.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::metadata {

enum class OperationType : std::uint8_t { fetch, add, update, remove, custom };

/// The kind of an operation; `action` only means something for the custom type (true for a
/// binding of type "custom" and for a declared action, false for a declared function).
struct OperationKind {
  OperationType type = OperationType::fetch;
  bool action = false;

  [[nodiscard]] static OperationKind of(OperationType type) {
    return OperationKind{.type = type, .action = type == OperationType::custom};
  }
  friend bool operator==(const OperationKind&, const OperationKind&) = default;
};

/// Returns the kind an operation-type word names exactly: "fetch", "add", "update", "remove" or
/// "custom" (an action); nothing for any other text.
[[nodiscard]] std::optional<OperationKind> operation_type_from_name(std::string_view name) noexcept;

/// Returns "fetch", "add", "update", "remove" or "custom".
[[nodiscard]] std::string_view operation_type_name(OperationType type) noexcept;

/// An access grant: who may call a declared operation.
struct Roles {
  std::vector<ir::SharedText> roles;
  bool never = false;
  bool authenticated = false;
  friend bool operator==(const Roles&, const Roles&) = default;
};

/// A declared parameter: an Edm primitive or a supplied shape, its name, optional flag and default.
using DeclaredParameter = catalog::OperationParameter;

/// What a declared operation returns.
struct DeclaredReturns {
  enum class Kind : std::uint8_t { none, entity, entities, primitive, shape };
  Kind kind = Kind::none;
  catalog::EdmType primitive;    // primitive
  std::string shape_name;        // shape: empty when the model build makes it
  catalog::OperationType shape;  // shape
};

struct DeclaredSignature {
  std::vector<DeclaredParameter> parameters;
  std::vector<Roles> requires_grants;  // at most one
  DeclaredReturns returns;
  bool is_function = false;
  bool no_transaction = false;
  bool entity_bound = true;
};

/// A property value an operation fixes.
using FixedValue = std::pair<ir::SharedText, ir::Value>;

/// The name under which a fetch condition reads a request-context value: the condition holds
/// "@" and `alias` where the value belongs, and the request side binds the alias to a literal it
/// makes from the request's typed value, never to the caller's text.
struct ContextParameter {
  std::string alias;         // "vorel_context_0"
  std::string context_name;  // the declared request-context entry
  catalog::EdmType type;     // the type the value must have: the compared property's
  std::string field_name;    // the property the criterion compares, for messages
  friend bool operator==(const ContextParameter&, const ContextParameter&) = default;
};

struct ModelOperation {
  std::vector<ir::SharedText> outputs;
  std::vector<FixedValue> fixed_values;
  std::vector<ir::SharedText> criteria_fields;
  std::vector<ir::SharedText> statement_keys;
  std::optional<std::string> condition;  // $filter text over the set's own properties
  std::vector<ContextParameter> context_parameters;  // the aliases `condition` reads
  std::optional<std::string> apply_text;
  std::optional<DeclaredSignature> signature;
  ir::SharedText name;
  std::optional<ir::SharedText> unhandled_attribute;
  bool plain_access = false;
  bool engine_served = false;
  OperationKind kind;
};

}  // namespace vorel::metadata
