#pragma once
// Whether the server, not the client, gives a new row its key.
#include <span>
#include <string_view>

#include <vorel/definitions/definition.hpp>

namespace vorel::server::service_build {

/// True when the first field named `name` has `type` "sequence", or is a primary key of `type`
/// "long" or "integer" whose `canSave` is the boolean false.
[[nodiscard]] bool is_server_assigned_key_field(std::span<const definitions::TypedField> fields, std::string_view name);
/// The same test of one field.
[[nodiscard]] bool is_server_assigned_key(const definitions::TypedField& field);

}  // namespace vorel::server::service_build
