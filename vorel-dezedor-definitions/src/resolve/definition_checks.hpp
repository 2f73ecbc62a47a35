#pragma once
// Load-time checks of a resolved definition set.
#include <optional>
#include <string>

#include <vorel/definitions/definition_set.hpp>

namespace vorel::definitions {

/// Returns the first foreign key of a definition read from YAML that names a DataSource or a
/// field the set does not have, worded with the file, the DataSource and the field.
[[nodiscard]] std::optional<std::string> check_foreign_keys(const DefinitionSet& set);

}  // namespace vorel::definitions
