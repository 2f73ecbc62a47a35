#pragma once
// Loading a service's definition files, in both forms, into one resolved and checked set.
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include <vorel/definitions/definition_set.hpp>

namespace vorel::definitions {

/// Reads every file (`.ds.xml` by the XML reader, any other by the YAML reader), refuses a
/// second definition of an id, resolves and checks the set and completes its fields. The
/// error is one message, e.g. "<path>: yaml parse error: EOF while parsing a value".
[[nodiscard]] std::expected<DefinitionSet, std::string> load_service_definitions(
    std::span<const std::filesystem::path> files);

/// True when `name` is a `.ds.xml` file name (exact case).
[[nodiscard]] bool is_xml_definition_name(const std::filesystem::path& file);

}  // namespace vorel::definitions
