#pragma once
// One data source as the rest of the system reads it: its identity, constructor and typed
// fields beside the definition object they were read from, whatever the file form.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <vorel/platform/json.hpp>

namespace vorel::definitions {

/// One element of a definition's `fields` array with its name and type pulled out.
struct TypedField {
  std::string name;                 // empty when the element has no text `name`
  std::optional<std::string> type;  // the `type` member when it is text
  platform::Json object;            // the element itself
};

struct DataSourceDefinition {
  std::string id;
  std::string constructor = "DataSource";
  std::vector<TypedField> fields;  // in the order of the `fields` array
  platform::Json object;           // the definition object
};

/// Why a definition object could not become a `DataSourceDefinition`.
struct DefinitionError {
  enum class Kind : std::uint8_t { yaml, missing_id };
  Kind kind = Kind::missing_id;
  std::string message;  // the YAML reader's message (kind yaml only)
};

/// Returns "yaml parse error: <message>" or "DataSource definition missing `id`".
[[nodiscard]] std::string to_text(const DefinitionError& error);

/// Builds the record of a definition object; fails unless the object's `id` (or, when `id` is
/// absent, `ID`) is text.
[[nodiscard]] std::expected<DataSourceDefinition, DefinitionError> datasource_from_definition(platform::Json object);

}  // namespace vorel::definitions
