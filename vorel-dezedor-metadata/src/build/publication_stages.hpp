#pragma once
// The model build's stages that publish what the joined catalog knows as annotations, then
// prune the link tables and apply the definitions' type names.
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorel::catalog {
class ServiceCatalog;
class SetAccessPolicy;
enum class AccessOperation : std::uint8_t;
}

namespace vorel::metadata {

struct BuildContext;
struct CsdlDocument;
struct Link;
struct ModelBuildHooks;

/// Returns the set's policy when it restricts something, else nullptr.
[[nodiscard]] const catalog::SetAccessPolicy* restricting_policy(const catalog::ServiceCatalog& catalog, std::string_view set);

/// True when the policy requires `never` for the kind: nobody may do it.
[[nodiscard]] bool refuses_everyone(const catalog::SetAccessPolicy* policy, catalog::AccessOperation kind);

/// Puts each container set's capability annotations (restrictions, request calculations, read
/// restrictions, change tracking) in front of its own annotations.
void publish_set_capabilities(CsdlDocument& document, const catalog::ServiceCatalog& catalog);

/// Publishes catalog defaults, computed, immutable and server-set properties, owned and cascading
/// navigations, and the insert, update and delete restrictions of each set.
void publish_property_annotations(CsdlDocument& document, const catalog::ServiceCatalog& catalog);

/// Publishes each set's hierarchies as `Aggregation.RecursiveHierarchy` on its entity type and
/// makes sure the document references the Aggregation vocabulary when it uses it.
void publish_hierarchies(CsdlDocument& document, const catalog::ServiceCatalog& catalog);

/// Carries the definitions' attributes that the published document does not imply into it as
/// own-vocabulary annotations, when the settings ask for it and the comparison is wired.
void publish_definition_attributes(CsdlDocument& document, const BuildContext& context, const ModelBuildHooks& hooks);

/// Annotates each writable set that has an ETag with `Core.OptimisticConcurrency`.
void publish_optimistic_concurrency(CsdlDocument& document, const catalog::ServiceCatalog& catalog);

/// Removes the link tables' entity types, sets and bound operations from the document.
void prune_link_tables(CsdlDocument& document, const BuildContext& context, const std::vector<Link>& links);

/// Renames entity types whose definition asks for another `typeName`, with every reference.
void apply_type_names(CsdlDocument& document, BuildContext& context);

}  // namespace vorel::metadata
