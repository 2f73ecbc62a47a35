#pragma once
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/catalog/codes.hpp>
#include <vorel/catalog/edm_type.hpp>
#include <vorel/catalog/operation_declaration.hpp>
#include <vorel/ir/expr.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::catalog {

using ir::SharedText;

inline constexpr std::uint32_t unassigned_slot = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint64_t default_page_size = 1000;

struct CatalogProperty {
  SharedText name;
  std::optional<SharedText> description;  // kept for the metadata side
  EdmType type;
  bool list_valued = false;  // holds a list of strings
  bool nullable = true;
};

struct NamePair {
  SharedText first;
  SharedText second;
};

/// A navigation through a link table: source pairs (source, link), target pairs (link, target).
struct NavigationLink {
  SharedText table;
  std::vector<NamePair> source_pairs;
  std::vector<NamePair> target_pairs;
  std::uint32_t table_slot = unassigned_slot;
};

struct CatalogNavigation {
  SharedText name;
  SharedText target;
  std::vector<NamePair> key_pairs;  // (source property, target property)
  std::optional<NavigationLink> link;
  std::uint32_t target_slot = unassigned_slot;
  bool many = false;
  bool constrained = false;  // the key pairs constrain the target
};

struct UnionColumn {
  SharedText property;
  std::optional<SharedText> member_column;
};

struct UnionMember {
  SharedText set;
  std::vector<UnionColumn> columns;
  std::uint32_t slot = unassigned_slot;
};

/// Where a set's entity tags come from.
struct EtagMode {
  enum class Kind : std::uint8_t { none, columns, native, sql, foreign };
  Kind kind = Kind::none;
  std::vector<SharedText> columns;  // columns
  SharedText expression;            // sql
};

struct CollationOverride {
  SharedText property;
  SharedText collation;
  bool first_flag = false;
  bool second_flag = false;
};

struct WriteRefusal {
  WriteKind kind{};
  std::string message;
};

/// The write refusals and refused query options that a set's restrictions add.
struct SetRestrictions {
  std::vector<WriteRefusal> refused_writes;
  std::vector<QueryOptionKind> refused_options;
};

/// Where the files of a file-store set keep their type, format and version.
struct FileStoreSettings {
  std::optional<SharedText> type_field;
  std::optional<SharedText> format_field;
  std::optional<SharedText> version_field;
};

/// What a column keeps of a value, read by the writers and the seed checks.
struct ColumnFacts {
  std::optional<std::uint32_t> decimal_places;
  std::optional<std::uint32_t> digits;
  std::optional<std::uint32_t> fractional_digits;
  std::optional<std::pair<std::int32_t, std::int32_t>> years;
};

enum class ServerSetKind : std::uint8_t { creator, modifier, creator_timestamp, modifier_timestamp, version_counter };

struct CatalogHierarchy {
  SharedText name;
  std::optional<ir::Value> root_value;  // String or Int64
  SharedText key;
  SharedText parent_key;
  SharedText navigation;
};

/// The texts that join a property's values when they are concatenated; each may be absent.
struct JoinStrings {
  SharedText property;
  std::optional<SharedText> separator;
  std::optional<SharedText> prefix;
  std::optional<SharedText> suffix;
};

/// Who may do one thing: listed roles, nobody, or any caller with a user id.
struct RoleRequirement {
  std::vector<SharedText> roles;
  bool never = false;
  bool authenticated = false;
};

struct SetOperationGrant {
  SharedText name;
  std::optional<SharedText> governed_part;
  std::vector<RoleRequirement> grants;
};

struct RequestCalculations {
  enum class Mode : std::uint8_t { allowed, disabled, readers, roles };
  Mode mode = Mode::allowed;
  std::vector<SharedText> roles;
};

struct WriteFlags {
  bool updates_without_read = false;
  bool deletes_without_read = false;
  bool caller_keys = false;
  bool planner_flag = false;
};

/// A column of a set as the IR sees it.
struct DeclaredColumn {
  SharedText name;
  ir::IrType type;
  std::optional<ir::Collation> collation;
  bool nullable = true;
};

/// The table a write of a set goes to: the set's own, in its database.
struct WriteTable {
  SharedText set;
  SharedText database;
};

/// One set of a service catalog.
class EntitySet {
 public:
  /// Returns an empty set: no ETag, no properties, page size 1000, slot unassigned.
  [[nodiscard]] static EntitySet make(SharedText name, SharedText database);

  SharedText name;
  SharedText database;
  EtagMode etag;
  std::vector<CatalogProperty> properties;
  std::vector<SharedText> keys;
  std::vector<CatalogNavigation> navigations;
  std::vector<CollationOverride> collation_overrides;
  std::vector<OperationBinding> bindings;
  std::vector<QueryOptionKind> refused_options;
  std::optional<SharedText> keyset_ordering;
  std::uint64_t page_size = default_page_size;
  std::vector<WriteRefusal> write_refusals;
  std::optional<std::string> read_only_reason;
  std::optional<std::vector<UnionMember>> union_members;
  std::optional<FileStoreSettings> files;
  bool unaddressable = false;

  // Settings of the model build and the catalog join, read by the writers, the access policy
  // and the metadata side; the catalog only stores them.
  std::vector<SharedText> computed_properties;
  std::vector<SharedText> derived_properties;
  std::vector<SharedText> immutable_properties;
  std::vector<SharedText> not_on_create_properties;
  std::vector<std::pair<SharedText, ir::Value>> column_defaults;
  std::vector<std::pair<SharedText, ColumnFacts>> column_facts;
  std::vector<std::pair<SharedText, ServerSetKind>> server_set_properties;
  std::vector<SharedText> non_filterable_properties;
  std::vector<SharedText> non_sortable_properties;
  std::vector<SharedText> string_list_first;
  std::vector<SharedText> string_list_second;
  std::vector<SharedText> optional_on_create;  // the relationship record's properties left out on create
  RequestCalculations request_calculations;
  std::vector<SharedText> owned_navigations;
  std::vector<SharedText> cascade_delete_fields;
  std::vector<CatalogHierarchy> hierarchies;
  std::vector<JoinStrings> join_strings;
  std::vector<SetOperationGrant> operation_grants;
  WriteFlags write_flags;
  bool policy_exempt = false;

  /// Appends a navigation with key pairs and no link.
  [[nodiscard]] EntitySet with_navigation(std::string_view navigation, std::string_view target,
                                          const std::vector<std::pair<std::string_view, std::string_view>>& key_pairs,
                                          bool many) &&;
  /// Appends a to-many navigation through a link table.
  [[nodiscard]] EntitySet with_link_navigation(std::string_view navigation, std::string_view target,
                                               std::string_view link_table,
                                               std::pair<std::string_view, std::string_view> source_pair,
                                               std::pair<std::string_view, std::string_view> target_pair) &&;
  /// Replaces every collation override of the property with this one.
  [[nodiscard]] EntitySet with_collation(std::string_view property, std::string_view collation) &&;
  /// Adds refusals whose kind is not refused yet (the first message wins) and new refused options.
  [[nodiscard]] EntitySet with_restrictions(const SetRestrictions& restrictions) &&;

  /// Returns the set's slot; only for a set taken from a resolved catalog.
  [[nodiscard]] std::uint32_t id() const;
  void assign_slot(std::uint32_t slot) noexcept { slot_ = slot; }
  [[nodiscard]] bool has_slot() const noexcept { return slot_ != unassigned_slot; }

  /// Returns a copy of the property, or the synthesized "$etag" property of a set whose tags are not columns.
  [[nodiscard]] std::optional<CatalogProperty> property_info(std::string_view property) const;
  /// Returns the names that form the ETag, ["$etag"] when the tag is not made of columns.
  [[nodiscard]] std::optional<std::vector<SharedText>> etag_columns() const;
  /// Returns the collation a text property compares with, given the catalog's default.
  [[nodiscard]] std::optional<ir::Collation> property_collation(std::string_view property,
                                                                const std::optional<ir::Collation>& default_collation) const;
  /// Returns one column per property, in order; no collations when the default is absent.
  [[nodiscard]] std::vector<DeclaredColumn> columns(const std::optional<ir::Collation>& default_collation) const;
  /// Returns whether the tag comes from somewhere other than listed columns (native, sql, foreign).
  [[nodiscard]] bool has_synthesized_etag() const noexcept;

  /// Returns the message that refuses this kind of write, or nothing when it is allowed.
  [[nodiscard]] std::optional<std::string> write_refusal(WriteKind kind) const;
  /// Returns the table a write of this kind goes to, or the message that refuses it.
  [[nodiscard]] std::expected<WriteTable, std::string> write_table(WriteKind kind) const;
  /// Returns the message that refuses every write, or nothing.
  [[nodiscard]] std::optional<std::string> read_only_message() const;
  /// Returns the methods allowed on one entity (entity true) or on the collection.
  [[nodiscard]] std::vector<RequestMethod> allowed_methods(bool entity) const;
  /// Returns whether the set has an ETag and takes updates or deletes.
  [[nodiscard]] bool concurrency_checked() const;

 private:
  std::uint32_t slot_ = unassigned_slot;
};

/// Returns the first property of that name.
[[nodiscard]] const CatalogProperty* find_property_by_name(const std::vector<CatalogProperty>& properties,
                                                           std::string_view name) noexcept;
/// Returns the first navigation of that name.
[[nodiscard]] const CatalogNavigation* find_navigation_by_name(const std::vector<CatalogNavigation>& navigations,
                                                               std::string_view name) noexcept;
/// Returns whether the list holds the name.
[[nodiscard]] bool find_arc_str(const std::vector<SharedText>& names, std::string_view name) noexcept;

/// Makes the property the $apply lowering computes for an alias: nullable, not list-valued.
[[nodiscard]] CatalogProperty make_computed_property(SharedText name, EdmType type);
/// Makes the "$rolled" marker property of the rows a rollup adds: not nullable.
[[nodiscard]] CatalogProperty make_rolled_property(EdmType type);

}  // namespace vorel::catalog
