#pragma once
// The state one model build shares between its stages, and the service settings they read.
// A build creates one context, the stages append to it in pipeline order, and the build's last
// stage moves what the model keeps out of it.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/catalog/codec.hpp>
#include <vorel/catalog/entity_set.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/metadata/definition_set.hpp>
#include <vorel/metadata/dropped_navigation.hpp>
#include <vorel/metadata/message_catalog.hpp>
#include <vorel/metadata/model_diagnostic.hpp>
#include <vorel/metadata/source_facts.hpp>
#include <vorel/metadata/security_policy.hpp>
#include <vorel/metadata/service_extensions.hpp>
#include <vorel/metadata/stream_declaration.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// A rule of the service's rules file, as far as the model build looks at it before the rule
/// language compiles it.
struct DeclaredRule {
  std::string id;
  std::string entity;
  std::string kind;  // "VisibleWhen", "Constraint", ...
};

/// What a service's configuration gives its model build. The build copies it and never changes
/// the caller's record.
struct ServiceSettings {
  std::string namespace_name;
  std::string container_name = "Container";
  std::string own_vocabulary_uri;  // an address whose path is "/Vorel.Data.V1", without ".json"/".xml"
  ir::SharedText default_text{std::string_view("residual")};
  std::set<std::string> etag_opt_out;                              // sets whose ETag is switched off
  std::map<std::string, catalog::SetRestrictions> set_restrictions;  // by entity-set name
  std::set<std::string> always_enforced;                           // sets whose policy is always applied
  std::vector<DeclaredRule> rule_entries;                          // the rules file, in file order
  std::vector<StreamDeclaration> stream_declarations;              // in declaration order
  SecurityPolicy security;                                         // the service's `security` section
  ServiceExtensionSettings extensions;                             // request context and user source
  std::uint32_t rule_validation = 5;
  bool attribute_annotations = true;

  // What the entity types read of the service.
  std::optional<MessageCatalog> messages;  // message references in titles, prompts and value maps
  bool publish_all_client_attributes = false;
  std::map<std::string, ReadSettings> read_settings;  // by source; the service-wide record applies otherwise
  std::optional<ReadSettings> service_read_settings;
  std::map<std::string, std::string> atomic_groups;  // source -> its atomic group
  std::set<std::string> updates_without_read;
  std::set<std::string> caller_keys;
  std::set<std::string> deletes_without_read;
  std::set<std::pair<std::string, std::string>> non_null_multiple_fields;        // (source, field)
  std::map<std::pair<std::string, std::string>, std::string> column_collations;  // (source, field) -> collation
  std::map<std::pair<std::string, std::string>, catalog::ColumnFacts> column_facts;
  std::vector<std::string> context_names;  // the declared request-context entries
  /// Whether a binding's access needs nothing beyond the set's plain rules; empty: the binding's
  /// own access attributes decide (`access_is_carried`).
  std::function<bool(const platform::Json& binding)> binding_access_is_plain;
};

/// The definitions of a build by ID; members of each object are in byte order of their names.
using DefinitionMap = DefinitionSet;

/// (data source ID, field name) -> Edm type name, for every named field of every definition.
using FieldTypeTable = std::map<std::pair<std::string, std::string>, std::string>;

/// The member sets of each resolved union, by union ID.
using UnionMemberMap = std::map<std::string, std::vector<catalog::UnionMember>>;

/// Name lists per data source that the entity types and the navigations fill for the catalog join.
struct SetFacts {
  std::vector<ir::SharedText> owned_navigations;
  std::vector<ir::SharedText> self_cascade_fields;

  // Filled while the entity type is built, for the catalog join and the write path.
  std::vector<ir::SharedText> generated_fields;
  std::vector<ir::SharedText> sequence_fields;
  std::vector<ir::SharedText> computed_fields;
  std::vector<ir::SharedText> not_updatable_fields;
  std::vector<ir::SharedText> not_insertable_fields;
  std::vector<UniqueCheck> unique_checks;
  std::vector<HashedField> hashed_fields;
  std::vector<std::pair<ir::SharedText, catalog::ServerSetKind>> audit_fields;
  std::vector<std::pair<ir::SharedText, std::uint64_t>> max_file_sizes;
  std::optional<std::string> max_file_size_message;
  std::vector<std::pair<ir::SharedText, std::uint32_t>> max_lengths;
  std::vector<ir::SharedText> empty_as_null_fields;
  std::vector<std::pair<ir::SharedText, catalog::ColumnFacts>> temporal_facets;
  bool update_without_read = false;
  bool delete_without_read = false;
  std::vector<ValidatorMessage> validator_messages;
};

/// The single-valued navigation built for one foreign-key field.
struct ForeignKeyNavigation {
  std::string source;      // the data source ID
  std::string field;       // the foreign-key field
  std::string navigation;  // the navigation property's name
  std::string target;      // the referenced data source ID
  std::optional<std::string> inverse_name;
  bool paired = false;  // the navigation got its referential constraint
  bool owned = false;
  bool cascade_delete = false;
};

/// A validator the server publishes but cannot check, with why.
struct UnenforcedValidator {
  std::string data_source;
  std::string field;
  std::string type;  // "(no type)" when the validator names none
  std::string reason;
};

/// A validator pattern outside the portable regular-expression subset.
struct RejectedPattern {
  std::string data_source;
  std::string field;
  std::string expression;
};

/// The state the stages of one model build share.
struct BuildContext {
  explicit BuildContext(const ServiceSettings& build_settings) : settings(build_settings) {}

  DiagnosticList diagnostics;
  std::optional<std::pair<std::string, std::string>> focus;  // (data source, field) of a rebuild
  const ServiceSettings& settings;                           // the build's own copy
  FieldTypeTable field_types;
  std::set<std::string> keyed_sources;
  DefinitionMap merged_definitions;
  DefinitionMap published_definitions;
  UnionMemberMap union_members;
  std::vector<ForeignKeyNavigation> foreign_key_navigations;
  std::map<std::string, SetFacts> set_facts;
  std::vector<DroppedNavigation> dropped_navigations;
  std::map<std::string, catalog::Codec, std::less<>> encoded_key_types;  // type definition name -> codec
  std::vector<UnenforcedValidator> unenforced_validators;
  std::vector<RejectedPattern> rejected_patterns;
  std::map<std::string, SetQueryFacts> set_query_facts;
  std::map<std::string, SourceBindings> source_bindings;  // replaced, never merged, per source
};

/// Returns the set facts of a data source, creating an empty entry when it has none.
[[nodiscard]] SetFacts& set_facts_entry(BuildContext& context, std::string_view data_source);

/// Inserts the Edm type of a field, replacing the type it had.
void insert_field_type(FieldTypeTable& table, std::string_view data_source, std::string_view field,
                       std::string_view edm_type);

/// Returns the Edm type of a field, or nullptr.
[[nodiscard]] const std::string* find_field_type(const FieldTypeTable& table, std::string_view data_source,
                                                 std::string_view field);

}  // namespace vorel::metadata
