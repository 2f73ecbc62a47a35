#pragma once
// Which unenforced validators and conditions of a built model a dropped navigation would have
// made enforceable.
#include <span>
#include <vector>

#include <vorel/metadata/dropped_navigation.hpp>
#include <vorel/metadata/model_build.hpp>
#include <vorel/metadata/model_build_hooks.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Rebuilds the model once per dropped navigation of `first`, with that navigation named, and
/// lists for it the unenforced validators and conditions of `first` that the rebuild no longer
/// lists; navigations that enable nothing are left out. Nothing is rebuilt when `first` lists
/// nothing unenforced. Each rule entry is (data source, description, reason).
[[nodiscard]] std::vector<NavigationConflict> find_rules_needing_navigation(std::span<const platform::Json> definitions,
                                                                           const ServiceSettings& settings,
                                                                           const ModelBuildHooks& hooks,
                                                                           const ServiceModel& first);

}  // namespace vorel::metadata
