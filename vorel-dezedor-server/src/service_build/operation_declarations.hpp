#pragma once
// The operations a DataSource declares, as far as the service build's checks read them: each
// operation's name and what serves it (a registered handler, a database function, or neither,
// when the DataSource's script provides it).
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/platform/json.hpp>

namespace vorel::server::service_build {

struct OperationDeclaration {
  std::string name;
  std::optional<std::string> handler;
  bool database_function = false;  // names `databaseFunction`
};

/// Reads the `operations` list of one definition; nothing when the definition has no such key.
/// Messages start with "DataSource `<name>`: operations".
[[nodiscard]] std::expected<std::optional<std::vector<OperationDeclaration>>, std::string> read_operation_declarations(
    std::string_view data_source, const platform::Json& definition);

}  // namespace vorel::server::service_build
