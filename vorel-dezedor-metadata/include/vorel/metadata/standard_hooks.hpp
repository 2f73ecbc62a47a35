#pragma once
// The model build's hooks wired to the builders this library has: the publication form of
// definitions, the union resolution and the catalog join. The entity-type builder, the access
// policies of definitions, the service extras and the own vocabulary are left for the caller
// to add as they land.
#include <vorel/metadata/model_build_hooks.hpp>
#include <vorel/metadata/read_catalog.hpp>

namespace vorel::metadata {

/// Returns hooks that publish definitions, resolve unions and join the catalog with `facts`. The join takes the
/// build's ETag opt-out set (with the definitions that switch their ETag off) and the set facts
/// of the entity types: owned navigations and self-cascading foreign keys.
[[nodiscard]] ModelBuildHooks standard_model_build_hooks(CatalogJoinFacts facts);

}  // namespace vorel::metadata
