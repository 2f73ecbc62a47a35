#include <vorel/metadata/model_operation.hpp>

namespace vorel::metadata {

std::optional<OperationKind> operation_type_from_name(std::string_view name) noexcept {
  if (name == "fetch") return OperationKind::of(OperationType::fetch);
  if (name == "add") return OperationKind::of(OperationType::add);
  if (name == "update") return OperationKind::of(OperationType::update);
  if (name == "remove") return OperationKind::of(OperationType::remove);
  if (name == "custom") return OperationKind::of(OperationType::custom);
  return std::nullopt;
}

std::string_view operation_type_name(OperationType type) noexcept {
  switch (type) {
    case OperationType::fetch: return "fetch";
    case OperationType::add: return "add";
    case OperationType::update: return "update";
    case OperationType::remove: return "remove";
    case OperationType::custom: return "custom";
  }
  return "custom";
}

}  // namespace vorel::metadata
