#pragma once
// The YAML form of a definition file: one document, read into a definition object.
#include <expected>
#include <string_view>

#include <vorel/definitions/definition.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::definitions {

/// Reads YAML text as a JSON value by the core schema: plain scalars become null, booleans,
/// integers (also 0x, 0o, 0b) or floats in canonical text; quoted scalars stay strings;
/// mappings become objects sorted by key with later repeats winning. The error is the reader's message.
[[nodiscard]] std::expected<platform::Json, std::string> read_yaml_value(std::string_view text);

/// Reads a YAML definition file into its record: the document, or its `dataSource` member
/// when it has one, must be an object with a text `id` (or `ID`).
[[nodiscard]] std::expected<definitions::DataSourceDefinition, definitions::DefinitionError> read_yaml_definition(
    std::string_view text);

}  // namespace vorel::definitions
