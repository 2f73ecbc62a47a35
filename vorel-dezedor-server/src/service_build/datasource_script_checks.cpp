#include "service_build/datasource_script_checks.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "service_build/operation_declarations.hpp"
#include "service_build/virtual_source_names.hpp"

namespace vorel::server::service_build {
namespace {

// Handlers of this form name a reaction, which the operation binding resolves, not the registry.
constexpr std::string_view reaction_prefix = "reaction:";

bool is_registered(const RegisteredActionNames& registered, std::string_view data_source, std::string_view action) {
  return registered.contains({std::string(data_source), std::string(action)});
}

}  // namespace

std::string unregistered_action_message(const RegisteredActionNames& registered, std::string_view data_source,
                                        std::string_view operation, std::string_view action) {
  std::vector<std::string_view> names;
  for (auto entry = registered.lower_bound({std::string(data_source), std::string()});
       entry != registered.end() && entry->first == data_source; ++entry) {
    names.push_back(entry->second);
  }
  const std::string listed = names.empty() ? std::string("none") : fmt::format("{}", fmt::join(names, ", "));
  return fmt::format("DataSource `{0}`: operation `{1}`: no action named `{2}` is registered for `{0}` (registered: {3})",
                     data_source, operation, action, listed);
}

std::expected<void, std::string> check_datasource_scripts(std::span<const definitions::DataSourceDefinition> definitions,
                                                          const RegisteredActionNames& registered) {
  for (const definitions::DataSourceDefinition& definition : definitions) {
    const platform::Json& object = definition.object;
    const bool has_script = object.find("script") != nullptr;
    if (!is_virtual_definition(object) && has_script && object.find("operations") == nullptr) {
      return std::unexpected(fmt::format(
          "DataSource `{}`: `script:` on a SQL DataSource holds the functions of its `operations:`, and there are none",
          definition.id));
    }
    auto declarations = read_operation_declarations(definition.id, object);
    if (!declarations) return std::unexpected(std::move(declarations.error()));
    if (!*declarations) continue;
    const auto served_elsewhere = [](const OperationDeclaration& d) { return d.handler || d.database_function; };
    if (has_script && std::ranges::all_of(**declarations, served_elsewhere)) {
      return std::unexpected(fmt::format(
          "DataSource `{}`: every operation names a `handler:` or `databaseFunction:`, so the `script:` block holds "
          "nothing; remove it",
          definition.id));
    }
    for (const OperationDeclaration& declaration : **declarations) {
      if (!declaration.handler || declaration.handler->starts_with(reaction_prefix)) continue;
      if (!is_registered(registered, definition.id, *declaration.handler)) {
        return std::unexpected(
            unregistered_action_message(registered, definition.id, declaration.name, *declaration.handler));
      }
    }
  }
  return {};
}

}  // namespace vorel::server::service_build
