#include <vorel/catalog/set_operations.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include <vorel/catalog/entity_set.hpp>

#include "unicode_class.hpp"

namespace vorel::catalog {
namespace {

using Kind = OperationValueType::Kind;

constexpr std::array<std::string_view, 8> file_operation_names = {
    "saveFile", "renameFile", "removeFile", "removeFileVersion", "listFiles", "listFileVersions", "getFileVersion",
    "hasFileVersion",
};

SetOperationParameter parameter(std::string_view name, OperationValueType type, bool optional, bool nullable) {
  return SetOperationParameter{.name = std::string(name), .type = std::move(type), .optional = optional, .nullable = nullable};
}

SetOperationParameter required(std::string_view name, OperationValueType type) {
  return parameter(name, std::move(type), false, false);
}

OperationValueType entity() { return {.kind = Kind::entity}; }
OperationValueType entities() { return {.kind = Kind::entities}; }

std::vector<SetOperationParameter> validate_parameters() {
  return {required("Record", OperationValueType::edm("Edm.Untyped")),
          parameter("Mode", OperationValueType::edm("Edm.String"), true, true)};
}

bool is_identifier(std::string_view name) {
  if (name.empty()) return false;
  std::size_t offset = 0;
  bool first = true;
  while (offset < name.size()) {
    const std::int32_t c = next_code_point(name, offset);
    const bool allowed = c == '_' || (first ? is_alphabetic(c) : is_alphanumeric(c));
    if (!allowed) return false;
    first = false;
  }
  return true;
}

std::string_view kind_name(std::uint8_t kind) noexcept {
  switch (kind) {
    case binding_kind::fetch: return "fetch";
    case binding_kind::add: return "add";
    case binding_kind::update: return "update";
    case binding_kind::remove: return "remove";
    default: return "custom";
  }
}

// A set without keys publishes only its fetch bindings.
bool publishes_binding(const EntitySet& set, const OperationBinding& binding) noexcept {
  return !set.keys.empty() || binding.kind == binding_kind::fetch;
}

bool key_changeable(const EntitySet& set) {
  for (const SharedText& key : set.keys) {
    if (find_arc_str(set.computed_properties, key.view()) || find_arc_str(set.immutable_properties, key.view())) return false;
  }
  return !set.write_refusal(WriteKind::update);
}

void append_file_operations(const EntitySet& set, std::vector<SetOperation>& operations) {
  const FileStoreSettings& files = *set.files;
  for (std::size_t code = 0; code < file_operation_names.size(); ++code) {
    const auto file = FileOperation(code);
    if (file == FileOperation::list_files && !files.version_field) continue;
    SetOperation operation{.name = std::string(file_operation_names[code]),
                           .kind = {.kind = SetOperationKind::Kind::file, .file = file}};
    if (file != FileOperation::list_files) operation.parameters.push_back(required("File", entity()));
    switch (file) {
      case FileOperation::save_file: operation.result = entity(); break;
      case FileOperation::rename_file:
        operation.parameters.push_back(required("NewName", OperationValueType::edm("Edm.String")));
        if (files.type_field) operation.parameters.push_back(parameter("NewType", OperationValueType::edm("Edm.String"), true, true));
        if (files.format_field) {
          operation.parameters.push_back(parameter("NewFormat", OperationValueType::edm("Edm.String"), true, true));
        }
        operation.result = entity();
        break;
      case FileOperation::remove_file: break;
      case FileOperation::remove_file_version:
        operation.parameters.push_back(required("Version", OperationValueType::edm("Edm.DateTimeOffset")));
        break;
      case FileOperation::list_files:
        operation.function = true;
        operation.composable = true;
        operation.result = entities();
        break;
      case FileOperation::list_file_versions:
        operation.function = true;
        operation.result = entities();
        break;
      case FileOperation::get_file_version:
      case FileOperation::has_file_version:
        operation.function = true;
        operation.parameters.push_back(required("Version", OperationValueType::edm("Edm.DateTimeOffset")));
        operation.result = file == FileOperation::get_file_version ? entity() : OperationValueType::edm("Edm.Boolean");
        break;
    }
    operations.push_back(std::move(operation));
  }
}

}  // namespace

// Names every published binding of the service, so that names are unique across sets.
BindingNames name_bindings(const std::vector<EntitySet>& sets) {
  std::map<std::string, bool> function_of_name;
  for (const std::string_view name : {"Validate", "changeKey"}) function_of_name.emplace(std::string(name), false);
  function_of_name.emplace("DeletePreview", true);
  for (std::size_t code = 0; code < file_operation_names.size(); ++code) {
    function_of_name.emplace(std::string(file_operation_names[code]), code >= std::size_t(FileOperation::list_files));
  }
  std::set<std::pair<std::string, bool>> taken;
  std::map<std::pair<std::string, std::size_t>, std::string> names;

  std::vector<const EntitySet*> ordered;
  for (const EntitySet& set : sets) {
    if (!set.unaddressable) ordered.push_back(&set);
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const EntitySet* a, const EntitySet* b) { return a->name.view() < b->name.view(); });
  for (const EntitySet* set : ordered) {
    for (std::size_t index = 0; index < set->bindings.size(); ++index) {
      const OperationBinding& binding = set->bindings[index];
      if (!publishes_binding(*set, binding)) continue;
      const BindingSignature signature = binding_signature(binding);
      std::string candidate(binding.name.view());
      const auto conflicts = [&] {
        const auto found = function_of_name.find(candidate);
        return (found != function_of_name.end() && found->second != signature.function) ||
               taken.contains({candidate, signature.entity_bound});
      };
      bool renamed = false;
      while (conflicts()) {
        candidate = renamed ? candidate + "_" : fmt::format("{}_{}", binding.name.view(), kind_name(binding.kind));
        renamed = true;
      }
      function_of_name.emplace(candidate, signature.function);
      taken.emplace(candidate, signature.entity_bound);
      names.emplace(std::pair{std::string(set->name.view()), index}, std::move(candidate));
    }
  }
  return names;
}

namespace {

std::vector<SetOperation> named_binding_operations(const BindingNames& names, const EntitySet& set) {
  std::vector<SetOperation> operations;
  for (std::size_t index = 0; index < set.bindings.size(); ++index) {
    const OperationBinding& binding = set.bindings[index];
    if (!publishes_binding(set, binding)) continue;
    const auto named = names.find({std::string(set.name.view()), index});
    std::string name = named != names.end() ? named->second : std::string(binding.name.view());
    if (!is_identifier(name)) continue;
    BindingSignature signature = binding_signature(binding);
    operations.push_back(SetOperation{.name = std::move(name),
                                      .parameters = std::move(signature.parameters),
                                      .kind = {.kind = SetOperationKind::Kind::binding, .binding_index = index},
                                      .result = std::move(signature.result),
                                      .entity_bound = signature.entity_bound,
                                      .function = signature.function,
                                      .composable = signature.composable});
  }
  return operations;
}

}  // namespace

std::string_view file_operation_name(FileOperation operation) noexcept { return file_operation_names[std::size_t(operation)]; }

BindingSignature binding_signature(const OperationBinding& binding) {
  BindingSignature signature;
  if (!binding.declaration) {
    switch (binding.kind) {
      case binding_kind::fetch:
        signature.function = signature.composable = true;
        signature.result = entities();
        break;
      case binding_kind::add:
      case binding_kind::update:
        signature.parameters.push_back(required("Record", entity()));
        signature.entity_bound = binding.kind == binding_kind::update;
        signature.result = entity();
        break;
      case binding_kind::remove: signature.entity_bound = true; break;
      default:
        signature.parameters.push_back(parameter("Record", OperationValueType::edm("Edm.Untyped"), true, true));
        signature.function = binding.kind == binding_kind::custom_function;
        signature.result = OperationValueType::edm("Edm.Untyped");
        break;
    }
    return signature;
  }
  const OperationDeclaration& declaration = *binding.declaration;
  for (const OperationParameter& declared : declaration.parameters) {
    OperationValueType type = std::holds_alternative<EdmType>(declared.type)
                                  ? OperationValueType::edm(std::get<EdmType>(declared.type).edm_name())
                                  : OperationValueType{.kind = Kind::declared, .declared = std::get<OperationType>(declared.type)};
    signature.parameters.push_back(SetOperationParameter{.name = std::string(declared.name.view()),
                                                         .default_value = declared.default_value,
                                                         .type = std::move(type),
                                                         .optional = declared.default_value.has_value() || declared.optional,
                                                         .nullable = declared.optional});
  }
  signature.entity_bound = declaration.entity_bound;
  signature.function = declaration.function;
  if (declaration.returns) {
    const ReturnDeclaration& returns = *declaration.returns;
    switch (returns.kind) {
      case ReturnDeclaration::Kind::entity: signature.result = entity(); break;
      case ReturnDeclaration::Kind::entities: signature.result = entities(); break;
      case ReturnDeclaration::Kind::primitive: signature.result = OperationValueType::edm(returns.primitive.edm_name()); break;
      case ReturnDeclaration::Kind::named: signature.result = OperationValueType{.kind = Kind::declared, .declared = returns.type}; break;
    }
  }
  return signature;
}

std::vector<SetOperation> binding_operations(const std::vector<EntitySet>& sets, const EntitySet& set) {
  return named_binding_operations(name_bindings(sets), set);
}

std::vector<SetOperation> set_operations(const std::vector<EntitySet>& sets, const EntitySet& set) {
  // Binding names are only worked out when the set has bindings to name.
  if (set.bindings.empty()) return set_operations(BindingNames{}, set);
  return set_operations(name_bindings(sets), set);
}

std::vector<SetOperation> set_operations(const BindingNames& names, const EntitySet& set) {
  if (set.keys.empty()) return named_binding_operations(names, set);
  std::vector<SetOperation> operations;
  operations.push_back({.name = "Validate", .parameters = validate_parameters(), .kind = {.kind = SetOperationKind::Kind::validate},
                        .own_namespace = true});
  operations.push_back({.name = "Validate", .parameters = validate_parameters(), .kind = {.kind = SetOperationKind::Kind::validate},
                        .own_namespace = true, .entity_bound = true});
  operations.push_back({.name = "DeletePreview", .kind = {.kind = SetOperationKind::Kind::delete_preview},
                        .result = OperationValueType{.kind = Kind::named, .name = "DeletePreviewSet"},
                        .own_namespace = true, .entity_bound = true, .function = true});
  if (key_changeable(set)) {
    operations.push_back({.name = "changeKey", .parameters = {required("NewKey", OperationValueType::edm("Edm.Untyped"))},
                          .kind = {.kind = SetOperationKind::Kind::change_key}, .result = entity(), .entity_bound = true});
  }
  if (set.files) append_file_operations(set, operations);
  for (SetOperation& operation : named_binding_operations(names, set)) operations.push_back(std::move(operation));
  return operations;
}

std::vector<SetOperation> own_vocabulary_operations() {
  EntitySet placeholder = EntitySet::make(SharedText("_"), SharedText("residual"));
  placeholder.properties.push_back({.name = SharedText("_"), .type = EdmType::of(EdmKind::int32)});
  placeholder.keys.push_back(SharedText("_"));
  std::vector<SetOperation> operations = set_operations({placeholder}, placeholder);
  std::erase_if(operations, [](const SetOperation& operation) { return !operation.own_namespace; });
  return operations;
}

}  // namespace vorel::catalog
