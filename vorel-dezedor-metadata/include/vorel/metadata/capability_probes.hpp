#pragma once
// The capability annotations that depend on what the running engine can do: navigation
// restrictions decided by probe reads, and change tracking. Both are added to a service's
// document before it is written.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::metadata {

struct CsdlSchema;

/// What the probe reads found for one navigation of one entity set.
struct ProbeResult {
  std::string set;
  std::string navigation;
  bool collection = false;
  bool navigable = false;
  bool expandable = false;
  bool filterable = false;
  bool sortable = false;
  bool top_supported = false;
  bool skip_supported = false;
  bool countable = false;
  friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

/// Answers, for an entity set, the properties a tracked read can filter on, or nothing when the
/// set cannot be change-tracked.
using TrackedSourceLookup = std::function<std::optional<std::vector<std::string>>(std::string_view set)>;

/// Appends Capabilities.NavigationRestrictions to every container set with probe results, and
/// Capabilities.ExpandRestrictions (with `expand_depth` as MaxLevels) when the set has none yet.
void publish_capability_restrictions(CsdlSchema& schema, std::span<const ProbeResult> probes,
                                     std::uint16_t expand_depth);

/// Sets Capabilities.ChangeTracking on every container set that `tracked` can track: replaces the
/// value of an unqualified annotation of that term, or appends one.
void publish_change_tracking(CsdlSchema& schema, const TrackedSourceLookup& tracked);

}  // namespace vorel::metadata
