#include <vorel/config/virtual_source_capabilities.hpp>

namespace vorel::config {
namespace {

VirtualSourceRoles script_roles(const platform::Json& script) {
  const platform::Json* functions = script.find("functions");
  if (functions == nullptr || !functions->is_object()) return {};  // a bare file name serves reads only
  return {.add = functions->find("add") != nullptr,
          .update = functions->find("update") != nullptr,
          .remove = functions->find("remove") != nullptr};
}

}  // namespace

std::map<std::string, VirtualSourceRoles> collect_virtual_source_capabilities(
    std::span<const NamedDefinition> definitions, const HandlerRolesLookup& handlers) {
  std::map<std::string, VirtualSourceRoles> capabilities;
  for (const auto& [id, definition] : definitions) {
    if (!definition.is_object()) continue;
    const platform::Json* server_type = definition.find("serverType");
    if (server_type == nullptr || server_type->if_string() == nullptr || *server_type->if_string() != "virtual") {
      continue;
    }
    VirtualSourceRoles roles;
    if (const platform::Json* script = definition.find("script")) {
      roles = script_roles(*script);
    } else {
      const platform::Json* handler = definition.find("handler");
      const std::string_view name = handler != nullptr && handler->is_string() ? *handler->if_string() : id;
      if (handlers) roles = handlers(name).value_or(VirtualSourceRoles{});
    }
    capabilities.insert_or_assign(id, roles);
  }
  return capabilities;
}

}  // namespace vorel::config
