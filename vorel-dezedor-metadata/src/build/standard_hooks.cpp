#include <vorel/metadata/standard_hooks.hpp>

#include <utility>

#include <vorel/metadata/build_rule_model.hpp>
#include <vorel/metadata/client_attribute_comparison.hpp>
#include <vorel/metadata/client_behaviour.hpp>
#include <vorel/metadata/client_definition.hpp>
#include <vorel/metadata/client_descriptions.hpp>
#include <vorel/metadata/entity_type_builder.hpp>
#include <vorel/metadata/own_vocabulary.hpp>
#include <vorel/metadata/service_extensions.hpp>
#include <vorel/metadata/union_source.hpp>

namespace vorel::metadata {

ModelBuildHooks standard_model_build_hooks(CatalogJoinFacts facts) {
  ModelBuildHooks hooks;
  hooks.publish_definition = client_definition;
  hooks.build_entity_type = build_entity_type;
  hooks.publish_service_extras = [](CsdlDocument& document, const catalog::ServiceCatalog& catalog,
                                    const ServiceSettings& settings) {
    publish_service_extensions(document, catalog, settings.extensions);
  };
  hooks.build_rule_model = build_rule_model;
  hooks.publish_client_behaviour = publish_client_behaviour;
  hooks.derive_client_sources = [](std::string_view csdl_json) {
    auto described = describe_client_sources(csdl_json);
    return described ? std::move(*described) : std::vector<platform::Json>{};  // nothing to compare against
  };
  hooks.definition_attributes = definition_for_comparison;
  hooks.attribute_annotations = publish_client_attributes;
  hooks.build_own_vocabulary = build_own_vocabulary;
  hooks.resolve_union = [](const platform::Json& definition,
                           const DefinitionSet& merged) -> std::expected<ResolvedUnion, std::string> {
    auto resolved = resolve_union(definition, merged);
    if (!resolved) return std::unexpected(std::move(resolved.error().message));
    return std::move(*resolved);
  };
  hooks.read_catalog = [facts = std::move(facts)](CsdlDocument& document, BuildContext& context) {
    CatalogJoinFacts build_facts = facts;
    build_facts.namespace_name = context.settings.namespace_name;
    build_facts.etag_opt_out.insert(context.settings.etag_opt_out.begin(), context.settings.etag_opt_out.end());
    catalog::ServiceCatalog catalog =
        read_catalog(document.schema, build_facts, context.union_members, context.diagnostics);
    for (const auto& [source, set_facts] : context.set_facts) {
      catalog::EntitySet* set = catalog.find_set_mut(source);
      if (set == nullptr) continue;
      set->owned_navigations = set_facts.owned_navigations;
      set->cascade_delete_fields = set_facts.self_cascade_fields;
    }
    // The texts a definition declares for joining a field's values, which concatenation uses.
    for (const auto& [source, query_facts] : context.set_query_facts) {
      catalog::EntitySet* set = catalog.find_set_mut(source);
      if (set == nullptr) continue;
      const auto text = [](const std::optional<std::string>& value) {
        return value ? std::optional<ir::SharedText>(ir::SharedText(*value)) : std::nullopt;
      };
      for (const JoinText& join : query_facts.join_texts) {
        set->join_strings.push_back(
            catalog::JoinStrings{join.field, text(join.join_string), text(join.join_prefix), text(join.join_suffix)});
      }
    }
    return catalog;
  };
  return hooks;
}

}  // namespace vorel::metadata
