#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/catalog/fwd.hpp>
#include <vorel/catalog/operation_declaration.hpp>

namespace vorel::catalog {

inline constexpr std::string_view own_namespace = "Vorel.Data.V1";
inline constexpr std::string_view own_namespace_alias = "VorelData";

enum class FileOperation : std::uint8_t {
  save_file, rename_file, remove_file, remove_file_version, list_files, list_file_versions, get_file_version,
  has_file_version,
};

/// Returns "saveFile", "renameFile", ...
[[nodiscard]] std::string_view file_operation_name(FileOperation operation) noexcept;

/// The type of an operation parameter or result.
struct OperationValueType {
  enum class Kind : std::uint8_t { declared, edm_name, entity, entities, named };
  Kind kind = Kind::entity;
  OperationType declared;  // declared
  std::string name;        // edm_name ("Edm.Untyped") or named ("DeletePreviewSet")

  [[nodiscard]] static OperationValueType edm(std::string_view name) { return {.kind = Kind::edm_name, .name = std::string(name)}; }
};

struct SetOperationParameter {
  std::string name;
  std::optional<ir::Value> default_value;
  OperationValueType type;
  bool optional = false;
  bool nullable = false;
};

struct SetOperationKind {
  enum class Kind : std::uint8_t { validate, change_key, delete_preview, binding, file };
  Kind kind = Kind::validate;
  std::size_t binding_index = 0;  // binding
  FileOperation file{};           // file
};

/// One operation an entity set publishes.
struct SetOperation {
  std::string name;
  std::vector<SetOperationParameter> parameters;
  SetOperationKind kind;
  std::optional<OperationValueType> result;
  bool own_namespace = false;
  bool entity_bound = false;
  bool function = false;
  bool composable = false;
};

/// The parameters, call form and result that an operation binding publishes.
struct BindingSignature {
  std::vector<SetOperationParameter> parameters;
  std::optional<OperationValueType> result;
  bool entity_bound = false;
  bool function = false;
  bool composable = false;
};

/// Returns the signature a binding publishes, from its typed declaration or its kind.
[[nodiscard]] BindingSignature binding_signature(const OperationBinding& binding);
/// The name each published binding of a service takes, by (set, binding position): unique across
/// the service's sets.
using BindingNames = std::map<std::pair<std::string, std::size_t>, std::string>;
[[nodiscard]] BindingNames name_bindings(const std::vector<EntitySet>& sets);

/// Returns the operations of the set's bindings, named uniquely across the whole service.
[[nodiscard]] std::vector<SetOperation> binding_operations(const std::vector<EntitySet>& sets, const EntitySet& set);
/// Returns every operation the set publishes: built-in ones, file operations, then bindings.
[[nodiscard]] std::vector<SetOperation> set_operations(const std::vector<EntitySet>& sets, const EntitySet& set);
/// The same with the service's binding names worked out once (`name_bindings` of its sets), for
/// callers that ask for every set: naming them anew for each set costs the square of the sets.
[[nodiscard]] std::vector<SetOperation> set_operations(const BindingNames& names, const EntitySet& set);
/// Returns the operations of the server's own vocabulary: Validate twice, then DeletePreview.
[[nodiscard]] std::vector<SetOperation> own_vocabulary_operations();

}  // namespace vorel::catalog
