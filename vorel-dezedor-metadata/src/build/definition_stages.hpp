#pragma once
// The model build's stages before its context exists: intake, unions and the settings sweep.
#include <set>
#include <span>
#include <string>

#include <vorel/metadata/build_context.hpp>

namespace vorel::metadata {

struct ModelBuildHooks;

struct DefinitionIntake {
  DefinitionSet published;
  DefinitionSet merged;
  std::set<std::string> missing_parents;
};

/// Keys the publication forms and the normalised copies of the definitions by ID, each merged
/// with its `inheritsFrom` chain.
[[nodiscard]] DefinitionIntake intake_definitions(std::span<const platform::Json> definitions,
                                                  const ModelBuildHooks& hooks);

/// Resolves every union (`serverType` exactly "union") in ID order: its fields replace the
/// merged definition's, its members go into `members` and its publication form is refreshed.
/// Returns a `Union` diagnostic per union that does not resolve.
[[nodiscard]] DiagnosticList resolve_union_sources(DefinitionIntake& intake, UnionMemberMap& members,
                                                   const ModelBuildHooks& hooks);

/// Adds the definitions whose `etag` reads as none to the settings' ETag opt-out set and
/// returns a `NotEnforced` notice per definition that still carries `countThreshold`.
[[nodiscard]] DiagnosticList sweep_definition_settings(const DefinitionSet& merged, ServiceSettings& settings);

}  // namespace vorel::metadata
