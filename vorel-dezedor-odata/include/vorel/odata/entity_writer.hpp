#pragma once
// Writes the rows of a read as OData JSON entities straight into a byte buffer. Every member
// name is prepared once per response in an `EntityWritePlan`; writing a row copies those
// fragments and formats only the values.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/odata/error.hpp>
#include <vorel/odata/json_values.hpp>
#include <vorel/odata/lower.hpp>

namespace vorel::odata {

/// The member texts of one shape level, prepared once per response.
struct EntityWritePlan {
  struct Property {
    std::string key;         // "\"Name\":" with the name escaped
    std::string annotation;  // "\"Name@odata.type\":\"#Int64\"," or empty
    const catalog::EdmType* type = nullptr;
    std::size_t cell = 0;
    bool text_list = false;
    std::optional<unsigned> rollup_bit;
  };
  struct NavigationLink {
    std::string key;  // "\"Nav@odata.navigationLink\":"
    std::string name;
  };
  struct Expansion {
    std::string key;        // "\"Nav\":"
    std::string count_key;  // "\"Nav@odata.count\":"
    std::string name;
    std::optional<std::size_t> inline_cell;
    std::optional<std::size_t> count_cell;
    ExpandCount count = ExpandCount::none;
    bool collection = true;
    std::unique_ptr<EntityWritePlan> nested;
  };
  struct KeyCell {
    std::string_view name;
    std::optional<std::size_t> cell;
    const catalog::EdmType* type = nullptr;
  };

  std::string context_key, id_key, etag_key, edit_link_key;
  std::string type_member;  // complete "@odata.type" member at full metadata, else empty
  std::string entity_context_url;
  std::vector<Property> properties;
  bool nested_members = false;  // a written name holds "/": properties become nested objects
  std::optional<std::size_t> rolled_cell;
  std::vector<NavigationLink> links;
  std::vector<Expansion> expansions;
  std::vector<KeyCell> keys;
  std::size_t expected_cells = 0;
};

/// Prepares every member text of the shape and, recursively, of its expansions.
[[nodiscard]] EntityWritePlan build_entity_write_plan(const JsonWriteSettings& settings, const ReadShape& shape);

/// Appends one entity object; `nested` entities (in a collection or an expansion) get no context.
[[nodiscard]] Result<void> write_entity(const JsonWriteSettings& settings, std::string& out, const EntityWritePlan& plan,
                                        const ReadShape& shape, std::span<const ir::Value> row, bool nested);

/// Writes one top-level entity into a new buffer: the body of a single-entity answer.
[[nodiscard]] Result<std::string> write_entity_response(const JsonWriteSettings& settings, const ReadShape& shape,
                                                        std::span<const ir::Value> row);

/// Appends the JSON form of a value of a property of `type`; a value the type cannot carry is an
/// internal error.
[[nodiscard]] Result<void> write_entity_value(std::string& out, bool ieee754_compatible, const catalog::EdmType& type,
                                              const ir::Value& value);

/// Appends a text-list value: null, or an array of strings.
[[nodiscard]] Result<void> write_text_list(std::string& out, const ir::Value& value);

/// Returns the entity's canonical URL, or nothing when a key value is missing or null.
[[nodiscard]] Result<std::optional<std::string>> entity_id(const JsonWriteSettings& settings,
                                                           const EntityWritePlan& plan, const ReadShape& shape,
                                                           std::span<const ir::Value> row);

/// Returns the parenthesised select list of the context URL without its parentheses, or nothing.
[[nodiscard]] std::optional<std::string> context_select_list(const ReadShape& shape);

/// Returns "{root}/$metadata#{set}" with the select list: the context of a collection.
[[nodiscard]] std::string collection_context_url(const JsonWriteSettings& settings, const ReadShape& shape);

/// Returns the weak tag of a row under the shape, or nothing when the shape has no tag columns.
[[nodiscard]] std::optional<std::string> row_entity_tag(const ReadShape& shape, std::span<const ir::Value> row);

}  // namespace vorel::odata
