#pragma once
// Refuses DataSource scripts and handlers that cannot work before the service is served: a
// script on a SQL DataSource without operations, a script no operation uses, and an operation
// whose registered handler does not exist.
#include <expected>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <vorel/definitions/definition.hpp>

namespace vorel::server::service_build {

/// The operation actions the server registered, by (DataSource name, action name).
using RegisteredActionNames = std::set<std::pair<std::string, std::string>>;

/// Returns "DataSource `<ds>`: operation `<op>`: no action named `<action>` is registered for
/// `<ds>` (registered: <names>)" with the DataSource's registered names, or "none".
[[nodiscard]] std::string unregistered_action_message(const RegisteredActionNames& registered,
                                                      std::string_view data_source, std::string_view operation,
                                                      std::string_view action);

/// Checks every definition in load order and returns the first refusal.
[[nodiscard]] std::expected<void, std::string> check_datasource_scripts(
    std::span<const definitions::DataSourceDefinition> definitions, const RegisteredActionNames& registered);

}  // namespace vorel::server::service_build
