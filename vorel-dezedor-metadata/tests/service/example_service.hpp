#pragma once
// A small shop service whose documents show every kind of element a definition can publish:
// keys, navigations both ways, an enumeration, a computed property, a keyless source and a
// bound operation. The golden documents and the schema validation both use it.
#include <vorel/metadata/metadata_service.hpp>
#include <vorel/metadata/model_build.hpp>

namespace vorel::metadata::testing {

/// Builds the shop's model with the standard hooks, as a served service would.
[[nodiscard]] ServiceModel example_shop_model();

/// The service-build facts of the shop: its URL, an expand depth and the probe results of its
/// two navigations (one collection, one single), as an engine would give them.
[[nodiscard]] MetadataServiceInputs example_shop_inputs();

}  // namespace vorel::metadata::testing
