#pragma once
// One definition field as one structural property, with the write and query flags the entity
// type builder files per source.
#include <optional>
#include <string>
#include <string_view>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/csdl.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

struct BuiltProperty {
  CsdlProperty property;
  std::optional<std::string> foreign_key;  // as written: a source, a point and a field; or a field
  bool generated = false;                  // the server gives the value
  bool sequence = false;
  bool computed = false;
  bool not_updatable = false;
  bool not_insertable = false;
  bool not_filterable = false;
  bool not_sortable = false;
};

/// What the entity type builder knows of a field before its property is built.
struct FieldInput {
  std::string_view source;
  std::string_view name;
  const platform::Json& merged;          // the field in the merged definition
  const platform::Json* written = nullptr;  // the same field as written, when there is one
  bool is_key = false;
};

/// Builds the property of one field: its Edm type (or encoded key type), facets, nullability,
/// permissions, validators and annotations. Never fails: what it cannot carry degrades the
/// property and is reported in the context.
[[nodiscard]] BuiltProperty build_property(BuildContext& context, const FieldInput& field);

/// Returns the audit kind a field type names: creator, modifier and their timestamps.
[[nodiscard]] std::optional<catalog::ServerSetKind> audit_kind(std::optional<std::string_view> type) noexcept;

}  // namespace vorel::metadata
