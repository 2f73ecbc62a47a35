#pragma once
// The steps of one OpenAPI build. Every JSON object the steps read holds its members in
// ascending byte order of their names (the CSDL JSON is sorted once after parsing), and every
// object they build is sorted before it is written, so "in key order" is simply iteration order.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/platform/json.hpp>

namespace vorel::metadata::openapi {

using platform::Json;
using platform::JsonArray;
using platform::JsonObject;

using NameSet = std::set<std::string, std::less<>>;
/// The members of a large object under construction (`paths`, `schemas`), by name: inserting
/// replaces, and the map is written out in name order.
using MemberMap = std::map<std::string, Json, std::less<>>;
using TypeIndex = std::map<std::string, Json, std::less<>>;

// --- JSON helpers -------------------------------------------------------------------------

/// Ends the process with the message: a guarantee of this service's own output did not hold.
[[noreturn]] void broken_invariant(std::string_view message);

/// Returns the member of `value` when it is an object that has one; null otherwise.
[[nodiscard]] const Json* member(const Json& value, std::string_view name);
/// Returns true only for a member that is the boolean true.
[[nodiscard]] bool is_true(const Json& value, std::string_view name);
/// Returns true only for a member that is the boolean false.
[[nodiscard]] bool is_false(const Json& value, std::string_view name);
/// Returns the string value of `value`'s `$Type`, or the empty text.
[[nodiscard]] std::string type_named(const Json& value);
/// Returns the object {"$ref": "#/components/schemas/" + name}.
[[nodiscard]] Json schema_reference(std::string_view name);
/// Returns a JSON array of the names as strings, in order.
[[nodiscard]] Json string_array(const std::vector<std::string>& names);
/// Returns true when the member name starts with neither "$" nor "@".
[[nodiscard]] bool is_element_name(std::string_view name);
/// Sets a member of an object value, replacing one of the same name.
void set_member(Json& object, std::string name, Json value);
/// Returns the object of the members, in name order.
[[nodiscard]] Json object_from(MemberMap members);
/// Returns an object of these members (a later repeat replaces an earlier one).
[[nodiscard]] Json object_of(std::initializer_list<std::pair<std::string_view, Json>> members);

// --- Type selection ------------------------------------------------------------------------

/// A named element of the CSDL JSON: the namespace of its schema, its name and its object.
struct Overload {
  std::string namespace_name;
  std::string name;
  Json object;
};

struct Container {
  std::string namespace_name;
  Json object;
};

struct TypeSelection {
  TypeIndex type_index;
  NameSet hidden_types;
  NameSet read_types;
  NameSet payload_types;
  std::map<std::string, NameSet, std::less<>> non_insertable;
  std::map<std::string, NameSet, std::less<>> non_updatable;
};

using ReadableMembers = std::map<std::string, Json, std::less<>>;

/// Decides which types are published and which properties write bodies may not carry.
[[nodiscard]] std::pair<TypeSelection, ReadableMembers> select_types(TypeIndex type_index,
                                                                     const std::vector<Container>& containers,
                                                                     const std::vector<Overload>& overloads);
/// Returns false when the overload's result or a parameter has a hidden type.
[[nodiscard]] bool operation_is_published(const Json& overload, const NameSet& hidden_types);
/// Returns the names reachable from the roots through the members of the indexed types.
[[nodiscard]] NameSet reachable_types(std::vector<std::string> roots, const TypeIndex& type_index);
/// Returns the target type of an owned navigation property to a published, visible type.
[[nodiscard]] std::optional<std::string> owned_navigation_target(const TypeIndex& type_index,
                                                                 const NameSet& hidden_types, const Json& property);
/// Returns the security scheme object of a development-only request header.
[[nodiscard]] Json header_security_scheme(std::string_view header, std::string_view description);

// --- Schemas ---------------------------------------------------------------------------------

/// Carries the description terms and own-vocabulary annotations of a CSDL element onto `target`.
void apply_descriptions(const Json& element, Json& target);

/// Returns the digits alternation admitting every number from 0 to the 19-digit `bound`.
[[nodiscard]] std::string integer_bound_alternation(std::string_view bound);
/// Returns the JSON Schema of a value a CSDL property, parameter or return type describes.
[[nodiscard]] Json edm_type_schema(const Json& property, bool nullable_means_items);

enum class SchemaVariant : std::uint8_t { read, whole_value, create, update, keyed_update };

/// Returns the schema of an entity or complex type in one variant.
[[nodiscard]] Json structured_type_schema(const TypeSelection& selection, std::string_view type_name,
                                          const Json& type, SchemaVariant variant,
                                          const std::optional<NameSet>& owner_links);
/// Closes an object schema: no members beyond its properties but instance annotations.
void close_object_schema(Json& schema, bool strict);
/// Returns the string elements of a type's `$Key`, in order.
[[nodiscard]] std::vector<std::string> key_property_names(const Json& type);

/// What the bind and delta members of a write schema require of the caller's required list.
struct NavigationMembers {
  std::vector<Json> alternatives;
  NameSet dropped;
};
/// Adds the bind and delta members of every bindable navigation property to `properties`.
[[nodiscard]] NavigationMembers add_navigation_members(const TypeIndex& type_index, const NameSet& hidden_types,
                                                       std::string_view type_name, const Json& type,
                                                       const std::optional<NameSet>& owner_links,
                                                       JsonObject& properties,
                                                       const std::vector<std::string>& required);
/// Returns the schema of one delta entry of the owned navigation `property` of `owner`.
[[nodiscard]] Json delta_entry_schema(const TypeIndex& type_index, std::string_view owner, std::string_view property,
                                      std::string_view target);

/// Fills `schemas` with the schemas of every published type.
void publish_type_schemas(const TypeSelection& selection, MemberMap& schemas);
/// Returns the schema of a type definition, with the pattern of an encoded key.
[[nodiscard]] Json type_definition_schema(std::string_view name, const Json& definition);

// --- Paths -----------------------------------------------------------------------------------

struct PathContext {
  const TypeIndex* type_index = nullptr;
  const ReadableMembers* readable_members = nullptr;
  ReadableMembers container;  // every entity set and singleton of the containers, by name
  std::map<std::string, std::string, std::less<>> type_to_set;
  MemberMap* extra_schemas = nullptr;
};

// --- Query bodies of the /$query paths ---------------------------------------------------------

/// Returns the request body of an entity path's query form, every schema inline.
[[nodiscard]] Json generic_query_request_body();
/// Returns the request body of a collection path's query form for one set, storing its schemas.
[[nodiscard]] Json set_query_request_body(PathContext& context, std::string_view set_name, const Json& set,
                                          std::string_view path_key);

/// Returns the member "@Capabilities."+term's member `name` when it is a boolean; true otherwise.
[[nodiscard]] bool capability_flag(const Json& set, std::string_view term, std::string_view name);
/// Returns {"description":"Success","content":{...}} with the schema, wrapped for a collection.
[[nodiscard]] Json success_response(Json schema, bool collection);
/// Returns {"summary":..,"responses":{"200":response,"default":error}}.
[[nodiscard]] Json operation_object(std::string summary, Json response);

/// Files the path item of a set, entity or navigation path.
void add_set_path(MemberMap& paths, PathContext& context, const std::string& path, std::string_view set_name,
                  const Json& set, std::string_view type_name, bool collection, const std::vector<Json>& keys);

struct KeyPath {
  std::string path;
  std::vector<Json> parameters;
};
/// Returns the by-key path of `base` for an entity type with its key parameters, or nothing.
[[nodiscard]] std::optional<KeyPath> entity_key_path(std::string_view base, const Json& type,
                                                     const TypeIndex& type_index, std::string_view prefix);
/// Returns the navigation paths a set lets the walk describe; nothing means all of them.
[[nodiscard]] std::optional<NameSet> navigation_restriction(const Json& set);

/// Files the operation of one overload under its path, or among the overloads of one there.
void add_operation_path(MemberMap& paths, const std::string& base_path, const std::vector<Json>& keys,
                        std::string_view name, const Json& overload);
/// Files "/$batch" unless a container switches batch support off.
void add_batch_path(MemberMap& paths, const std::vector<Container>& containers);
/// Walks sets, singletons, navigations and operations into `paths`.
void add_all_paths(const TypeSelection& selection, const ReadableMembers& readable,
                   const std::vector<Overload>& overloads, const std::vector<Container>& containers, MemberMap& paths,
                   MemberMap& extra_schemas);

}  // namespace vorel::metadata::openapi
