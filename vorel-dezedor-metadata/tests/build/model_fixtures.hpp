#pragma once
// Definitions written as JSON text, and a small entity-type builder for pipeline tests: keys,
// one property per named field typed from the field type table, one navigation per foreign key.
#include <string>
#include <string_view>
#include <vector>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/model_build_hooks.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata::testing {

/// Parses a definition with its members in name order, as the definition loader keeps them.
platform::Json definition(std::string_view text);

/// Parses a JSON array of definitions.
std::vector<platform::Json> definitions(std::string_view text);

/// Builds entity types the way the pipeline tests need them; see the file comment.
EntityTypeResult simple_entity_type(std::string_view id, const platform::Json& published, BuildContext& context);

/// Hooks with the simple entity-type builder and nothing else.
ModelBuildHooks simple_hooks();

}  // namespace vorel::metadata::testing
