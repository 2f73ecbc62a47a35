#include <vorel/metadata/navigation_needs.hpp>

#include <algorithm>

#include <fmt/format.h>

namespace vorel::metadata {
namespace {

std::vector<NavigationRuleEntry> rules_needing(const ServiceModel& first, const ServiceModel& rebuilt) {
  std::vector<NavigationRuleEntry> entries;
  for (const UnenforcedValidator& validator : first.unenforced_validators) {
    const bool still = std::any_of(rebuilt.unenforced_validators.begin(), rebuilt.unenforced_validators.end(),
                                   [&](const UnenforcedValidator& other) {
                                     return other.data_source == validator.data_source &&
                                            other.field == validator.field && other.type == validator.type;
                                   });
    if (!still) {
      entries.push_back({validator.data_source, fmt::format("validator `{}` of `{}`", validator.type, validator.field),
                         validator.reason});
    }
  }
  for (const UnenforceableCondition& condition : first.unenforceable_conditions) {
    const bool still = std::any_of(rebuilt.unenforceable_conditions.begin(), rebuilt.unenforceable_conditions.end(),
                                   [&](const UnenforceableCondition& other) {
                                     return other.data_source == condition.data_source &&
                                            other.field == condition.field && other.subject == condition.subject;
                                   });
    if (still) continue;
    std::string description = condition.field
                                  ? fmt::format("the `{}` condition of field `{}`", condition.subject, *condition.field)
                                  : fmt::format("the `{}` operation binding's gate", condition.subject);
    entries.push_back({condition.data_source, std::move(description), condition.reason});
  }
  return entries;
}

}  // namespace

std::vector<NavigationConflict> find_rules_needing_navigation(std::span<const platform::Json> definitions,
                                                              const ServiceSettings& settings,
                                                              const ModelBuildHooks& hooks, const ServiceModel& first) {
  std::vector<NavigationConflict> conflicts;
  if (first.unenforced_validators.empty() && first.unenforceable_conditions.empty()) return conflicts;
  for (const DroppedNavigation& dropped : first.dropped_navigations) {
    const ServiceModel rebuilt =
        build_model_pipeline(definitions, settings, std::pair(dropped.data_source, dropped.field), hooks);
    std::vector<NavigationRuleEntry> rules = rules_needing(first, rebuilt);
    if (rules.empty()) continue;
    conflicts.push_back(NavigationConflict{.data_source = dropped.data_source,
                                           .navigation = dropped.navigation,
                                           .target = dropped.target,
                                           .reason = dropped.reason,
                                           .rules = std::move(rules)});
  }
  return conflicts;
}

}  // namespace vorel::metadata
