#pragma once
// One data-source definition as its entity type and entity set, or as a keyless row type.
#include <string_view>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/model_build_hooks.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Builds the entity type of a definition (its key, properties, foreign-key navigations and
/// annotations) and its entity set, or the row type of a source without a usable key. Reads the
/// definition as written from the context's merged definitions and appends diagnostics,
/// relations, dropped navigations and per-source facts and bindings to the context. Never fails.
[[nodiscard]] EntityTypeResult build_entity_type(std::string_view id, const platform::Json& definition,
                                                 BuildContext& context);

}  // namespace vorel::metadata
