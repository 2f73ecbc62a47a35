#pragma once
// The model build's stages that make the schema: entity and row types, inverse and link
// navigations, stream properties, vocabulary references and key type definitions.
#include <string>
#include <vector>

#include <vorel/metadata/csdl.hpp>

namespace vorel::metadata {

struct BuildContext;
struct Link;
struct ModelBuildHooks;

/// The schema pieces of the entity-type stage, each in ID order.
struct SchemaParts {
  std::vector<CsdlEntityType> entity_types;
  std::vector<CsdlEntitySet> entity_sets;
  std::vector<CsdlComplexType> row_types;
  std::vector<CsdlSetFunction> keyless_sources;
  std::vector<std::string> keyless_ids;
};

/// How the query side joins through a link table for one direction of a link.
struct LinkNavigation {
  std::string source;  // the data source that gets the navigation
  std::string name;
  std::string target;
  std::string link_table;
  std::string source_key;     // the key field of `source`
  std::string source_column;  // the link table's field holding it
  std::string target_column;  // the link table's field holding the target's key
  std::string target_key;     // the key field of `target`
};

/// Builds every published definition's entity type and set, or its row type and keyless
/// source under a name no data source and no other row type has ("{ID}Row", then "_" appended).
[[nodiscard]] SchemaParts build_schema_parts(BuildContext& context, const ModelBuildHooks& hooks);

/// Gives each referenced entity type the collection navigation back to each paired foreign key,
/// partnered with it and bound in the referenced set; records owned and self-cascading ones.
void add_inverse_navigations(BuildContext& context, SchemaParts& parts);

/// Gives the two ends of every link their collection navigations to each other and returns the
/// two link navigations of each link, the first end's first.
[[nodiscard]] std::vector<LinkNavigation> add_link_navigations(const BuildContext& context, SchemaParts& parts,
                                                               const std::vector<Link>& links);

/// Publishes every declared stream as an Edm.Stream property annotated with `VorelData.Stream`.
void add_stream_properties(const BuildContext& context, SchemaParts& parts);

/// Returns the reference to a standard vocabulary at the OASIS vocabulary location.
[[nodiscard]] CsdlReference vocabulary_reference(std::string_view namespace_name, std::string_view alias);

/// Returns the five vocabulary references of a service document, the own vocabulary last.
[[nodiscard]] std::vector<CsdlReference> service_vocabulary_references(std::string_view own_vocabulary_uri);

/// Returns one type definition per encoded key type of the context, in name order.
[[nodiscard]] std::vector<CsdlTypeDefinition> key_type_definitions(const BuildContext& context);

}  // namespace vorel::metadata
