#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::catalog {

struct ObjectField;

/// The declared type of an operation value: a scalar, an object with fields, or a list.
struct OperationType {
  enum class Kind : std::uint8_t { scalar, object, list };
  Kind kind = Kind::scalar;
  ir::ScalarType scalar;                         // scalar
  std::vector<ObjectField> fields;               // object, in declaration order
  std::shared_ptr<const OperationType> element;  // list

  [[nodiscard]] static OperationType of(ir::ScalarType scalar);
  [[nodiscard]] static OperationType object(std::vector<ObjectField> fields);
  [[nodiscard]] static OperationType list(OperationType element);
};

struct ObjectField {
  ir::SharedText name;
  OperationType type;
  std::optional<ir::Value> default_value;
  bool optional = false;
};

/// A parameter is declared either as an Edm primitive or as an operation type.
using DeclaredType = std::variant<EdmType, OperationType>;

struct OperationParameter {
  ir::SharedText name;
  DeclaredType type;
  bool optional = false;
  std::optional<ir::Value> default_value;  // may hold the null value
};

struct ReturnDeclaration {
  enum class Kind : std::uint8_t { entity, entities, primitive, named };
  Kind kind = Kind::entity;
  EdmType primitive;    // primitive
  ir::SharedText name;  // named
  OperationType type;   // named
};

/// The typed declaration of a binding: its parameters, result and call form.
struct OperationDeclaration {
  std::vector<OperationParameter> parameters;
  std::optional<ReturnDeclaration> returns;
  bool entity_bound = false;
  bool function = false;
};

/// Kind bytes of an operation binding; any other byte is a custom operation.
namespace binding_kind {
inline constexpr std::uint8_t custom_function = 0;
inline constexpr std::uint8_t custom_action = 1;
inline constexpr std::uint8_t fetch = 2;
inline constexpr std::uint8_t add = 3;
inline constexpr std::uint8_t update = 4;
inline constexpr std::uint8_t remove = 5;
}  // namespace binding_kind

/// A named operation declared on an entity set.
struct OperationBinding {
  ir::SharedText name;
  std::uint8_t kind = binding_kind::custom_action;
  std::optional<OperationDeclaration> declaration;
  ir::SharedText operation_id;  // the definition's id of the operation
  std::uint8_t gate = 0;        // gate flag read by the access checks
};

/// Returns the operation type the checks use: an Edm primitive becomes the scalar of its IR type.
[[nodiscard]] OperationType declared_ir_type(const DeclaredType& type);

/// Checks a parameter type or a named result type at the top level; returns the message or nothing.
[[nodiscard]] std::optional<std::string> check_operation_value_type(const OperationType& type);
/// Checks a type node at `depth` (the top node is at depth 0) and everything below it.
[[nodiscard]] std::optional<std::string> check_declared_type(const OperationType& type, std::size_t depth);
/// Checks that a default value fits a type.
[[nodiscard]] std::optional<std::string> check_default_fits(const ir::Value& value, const OperationType& type);
/// Checks that a default value fits a scalar type, without widening or converting it.
[[nodiscard]] std::optional<std::string> check_scalar_default(const ir::ScalarType& type, const ir::Value& value);
/// Runs the checks of a typed declaration in order and returns the first message.
[[nodiscard]] std::optional<std::string> check_operation_declaration(const OperationDeclaration& declaration);

}  // namespace vorel::catalog
