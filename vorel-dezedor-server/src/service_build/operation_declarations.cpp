#include "service_build/operation_declarations.hpp"

#include <fmt/format.h>

#include "service_build/virtual_source_names.hpp"

namespace vorel::server::service_build {

std::expected<std::optional<std::vector<OperationDeclaration>>, std::string> read_operation_declarations(
    std::string_view data_source, const platform::Json& definition) {
  const platform::Json* operations = definition.find("operations");
  if (operations == nullptr) return std::nullopt;
  const std::string prefix = fmt::format("DataSource `{}`: operations", data_source);
  const bool virtual_source = is_virtual_definition(definition);
  const platform::JsonArray* list = operations->if_array();
  if (list == nullptr) return std::unexpected(fmt::format("{}: expected a list", prefix));
  std::vector<OperationDeclaration> declarations;
  declarations.reserve(list->size());
  for (std::size_t index = 0; index < list->size(); ++index) {
    const platform::Json& entry = (*list)[index];
    if (!entry.is_object()) return std::unexpected(fmt::format("{}[{}]: expected a mapping", prefix, index));
    const platform::Json* name = entry.find("name");
    if (name == nullptr || !name->is_string()) {
      return std::unexpected(fmt::format("{}[{}]: `name` is required", prefix, index));
    }
    OperationDeclaration declaration{.name = *name->if_string()};
    const std::string operation = fmt::format("DataSource `{}`: operation `{}`", data_source, declaration.name);
    if (const platform::Json* handler = entry.find("handler")) {
      if (!handler->is_string()) {
        return std::unexpected(fmt::format("{}: `handler` is the name an action is registered under", operation));
      }
      declaration.handler = *handler->if_string();
    }
    declaration.database_function = entry.find("databaseFunction") != nullptr;
    if (declaration.database_function && (declaration.handler || entry.find("script") != nullptr)) {
      return std::unexpected(
          fmt::format("{}: databaseFunction requires an action and cannot accompany script/handler", operation));
    }
    if (virtual_source && (declaration.handler || declaration.database_function)) {
      return std::unexpected(fmt::format("{}: virtual DataSources support script operations only", operation));
    }
    declarations.push_back(std::move(declaration));
  }
  return declarations;
}

}  // namespace vorel::server::service_build
