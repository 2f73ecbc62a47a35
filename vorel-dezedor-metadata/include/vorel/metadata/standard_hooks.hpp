#pragma once
// The model build's hooks wired to the builders this library has: the publication form of
// definitions, the union resolution, the entity-type builder, the catalog join, the service
// extensions with the sets' bound operations, the rule model and the client behaviour of
// definitions, the comparison of definitions with the client
// descriptions of the published document, and the own vocabulary.
#include <vorel/metadata/model_build_hooks.hpp>
#include <vorel/metadata/read_catalog.hpp>

namespace vorel::metadata {

/// Returns hooks that publish definitions, resolve unions, build entity types, join the catalog
/// with `facts`, publish the service extensions and the bound operations, read the rule model
/// back and derive the definitions' client behaviour, carry definition
/// attributes the published document does not imply as annotations, and give the own vocabulary. The join takes the
/// build's ETag opt-out set (with the definitions that switch their ETag off) and the set facts
/// of the entity types: owned navigations and self-cascading foreign keys.
[[nodiscard]] ModelBuildHooks standard_model_build_hooks(CatalogJoinFacts facts);

}  // namespace vorel::metadata
