#pragma once
// Lookups the model build makes in definition objects: key fields, field settings with their
// inherited fallback, the type a reference to another field names, and foreign keys to widen.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vorel/metadata/build_context.hpp>

namespace vorel::metadata {

/// Returns the text `name` of every object field whose `primaryKey` is true (the boolean or
/// "true" in any ASCII case), in `fields` order.
[[nodiscard]] std::vector<std::string> key_field_names(const platform::Json& definition);

/// The object fields of each definition by name (the first of a name counts), so that looking a
/// field up for every field of a definition stays linear in its size. Points into the set, which
/// must outlive it unchanged.
class FieldIndex {
 public:
  explicit FieldIndex(const DefinitionSet& definitions);
  /// Returns the field `name` of definition `id`, or nullptr.
  [[nodiscard]] const platform::Json* find(std::string_view id, std::string_view name) const;

 private:
  std::map<std::string_view, std::unordered_map<std::string_view, const platform::Json*>, std::less<>> fields_;
};

/// Returns the field's own text under `key`; else that of the first field of the same name
/// along the `inheritsFrom` chain of definition `id` in `merged`; else nothing.
[[nodiscard]] std::optional<std::string> field_text_setting(const DefinitionSet& merged, std::string_view id,
                                                            const platform::Json& field, std::string_view key);

/// `field_text_setting` for every field of a set: the fields are looked up by name and what a
/// definition inherits is worked out once, so a long `inheritsFrom` chain is walked once per
/// field name and key rather than once per field of every definition on it.
class InheritedFieldSettings {
 public:
  /// `merged` must outlive this object unchanged.
  explicit InheritedFieldSettings(const DefinitionSet& merged);
  [[nodiscard]] std::optional<std::string> find(std::string_view id, const platform::Json& field, std::string_view key);

 private:
  const DefinitionSet& merged_;
  FieldIndex fields_;
  // What the chain from a definition gives for a field name and key: "id\0name\0key".
  std::unordered_map<std::string, std::optional<std::string>> inherited_;
};

/// Returns the Edm type of the field that a "DataSource.field" reference names (the last two
/// parts count), looked up in `published`, then in `merged`; nothing when it has no text `type`.
[[nodiscard]] std::optional<std::string_view> include_target_type(const DefinitionSet& published,
                                                                  const DefinitionSet& merged,
                                                                  std::string_view reference);

struct WidenedForeignKey {
  std::string data_source;
  std::string field;
  std::string edm_type;  // always "Edm.Int64"
  friend bool operator==(const WidenedForeignKey&, const WidenedForeignKey&) = default;
};

/// Returns the Int32 foreign keys whose target field is Int64, in ID and field order.
[[nodiscard]] std::vector<WidenedForeignKey> foreign_key_widening(const DefinitionSet& published,
                                                                  const FieldTypeTable& types);

}  // namespace vorel::metadata
