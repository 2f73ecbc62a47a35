#pragma once
// The calls the model build makes into the entity-type builder and the catalog join. The build
// takes them as hooks so that each can be wired where it is defined; a hook left empty is a
// stage the build cannot run, and the build says so rather than guessing.
#include <expected>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/client_attributes.hpp>
#include <vorel/metadata/client_behaviour.hpp>
#include <vorel/metadata/csdl.hpp>
#include <vorel/rules/rule_model.hpp>

namespace vorel::metadata {

/// What a union definition resolves to: its field list and its members.
struct ResolvedUnion {
  platform::JsonArray fields;
  std::vector<catalog::UnionMember> members;
};

/// A data source with a key: its entity type and entity set.
struct BuiltEntityType {
  CsdlEntityType entity_type;
  CsdlEntitySet entity_set;
};

/// A data source without a key: its row type and keyless source, both still unnamed.
struct BuiltKeylessSource {
  CsdlComplexType row_type;
  CsdlSetFunction keyless_source;
};

using EntityTypeResult = std::variant<BuiltEntityType, BuiltKeylessSource>;

struct ModelBuildHooks {
  /// Gives a definition's publication form, always an object. Empty: the normalised copy.
  std::function<platform::Json(const platform::Json& definition)> publish_definition;
  /// Resolves a union definition against the merged definitions, or gives why it cannot.
  std::function<std::expected<ResolvedUnion, std::string>(const platform::Json& definition,
                                                          const DefinitionSet& merged)>
      resolve_union;
  /// Builds one data source's entity type and set, or its row type when it has no key,
  /// appending its diagnostics and foreign-key navigations to the context.
  std::function<EntityTypeResult(std::string_view id, const platform::Json& published, BuildContext& context)>
      build_entity_type;
  /// Joins the document with the databases' catalogs into the service catalog, appending its
  /// diagnostics to the context.
  std::function<catalog::ServiceCatalog(CsdlDocument& document, BuildContext& context)> read_catalog;
  /// Adds the service-level publications (file-source operations, filter functions, request
  /// context, custom aggregates) to the document.
  std::function<void(CsdlDocument& document, const catalog::ServiceCatalog& catalog, const ServiceSettings& settings)>
      publish_service_extras;
  /// Reads the server-rule model back from the document's CSDL JSON text and its schema.
  std::function<rules::RuleModel(std::string_view csdl_json, const CsdlSchema& schema)> build_rule_model;
  /// Gives the rules, validators and client diagnostics of the published definitions' client
  /// behaviour, with names resolved against the rule model.
  std::function<ClientBehaviour(const DefinitionSet& published, const rules::NameResolver& resolver,
                                std::span<const std::string> context_values)>
      publish_client_behaviour;
  /// Gives the data-source descriptions the published CSDL JSON text implies, one per source.
  std::function<std::vector<platform::Json>(std::string_view csdl_json)> derive_client_sources;
  /// Gives a published definition prepared for comparison with its description, or nothing;
  /// `rejected` lists the validator patterns the entity types refused.
  std::function<std::optional<platform::Json>(const DefinitionSet& published,
                                              std::span<const RejectedPattern> rejected, std::string_view id)>
      definition_attributes;
  /// Gives the own-vocabulary annotations of the definition's attributes (of a source, or of one
  /// field) that its description does not imply; `skip` lists the keys not to compare.
  std::function<std::vector<CsdlAnnotation>(std::string_view id, AttributeLevel level,
                                            const platform::JsonObject& definition,
                                            const platform::JsonObject& described,
                                            std::span<const std::string_view> skip)>
      attribute_annotations;
  /// Gives the own vocabulary's document.
  std::function<CsdlDocument()> build_own_vocabulary;
};

}  // namespace vorel::metadata
