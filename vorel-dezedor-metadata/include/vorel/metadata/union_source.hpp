#pragma once
// A union data source: one read-only set over the rows of several SQL data sources.
#include <vorel/metadata/definition_set.hpp>
#include <vorel/metadata/error.hpp>
#include <vorel/metadata/model_build_hooks.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Derives a union's fields from its members' plain columns (explicit field-level `unionOf`
/// mappings first, then the strategy of `defaultUnionFieldsStrategy`) and maps each member's
/// columns onto them. Every union field is `canSave` false. Fails when the union names no
/// member, or a member that is undefined, itself a union or not a SQL data source.
[[nodiscard]] Result<ResolvedUnion> resolve_union(const platform::Json& definition, const DefinitionSet& definitions);

/// Returns whether a member field is a stored column a union may take: not derived, not a list,
/// not ignored, not custom SQL, and viewable.
[[nodiscard]] bool is_plain_column_field(const platform::Json& field);

}  // namespace vorel::metadata
