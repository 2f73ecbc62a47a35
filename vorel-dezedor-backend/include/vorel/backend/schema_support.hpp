#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorel::backend {

/// Whether a backend has schemas, and which one a table is in when none is named.
struct SchemaSupport {
  enum class Kind : std::uint8_t { no_schemas, database_is_schema, named_default };
  Kind kind = Kind::no_schemas;
  std::string_view default_name;  // named_default only

  [[nodiscard]] static SchemaSupport no_schemas() { return {}; }
  [[nodiscard]] static SchemaSupport database_is_schema() { return {.kind = Kind::database_is_schema}; }
  [[nodiscard]] static SchemaSupport named(std::string_view name) { return {.kind = Kind::named_default, .default_name = name}; }
  /// Returns true unless the backend has no schemas at all.
  [[nodiscard]] bool has_schemas() const noexcept { return kind != Kind::no_schemas; }
  /// Returns the default schema's name, or nothing when the backend names none.
  [[nodiscard]] std::optional<std::string> default_schema_name() const;
  friend bool operator==(const SchemaSupport&, const SchemaSupport&) = default;
};

}  // namespace vorel::backend
