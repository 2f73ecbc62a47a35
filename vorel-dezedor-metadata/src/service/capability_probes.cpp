#include <vorel/metadata/capability_probes.hpp>

#include <algorithm>

#include <vorel/metadata/csdl.hpp>

namespace vorel::metadata {
namespace {

using Value = AnnotationValue;

Value single_flag(std::string property, bool flag) { return Value::make_record({{std::move(property), Value::make_bool(flag)}}); }

Value restricted_property(const ProbeResult& probe) {
  std::vector<CsdlPropertyValue> values;
  values.push_back({"NavigationProperty", Value::make_navigation_property_path(probe.navigation)});
  values.push_back({"Navigability",
                    Value::make_enum_member("Capabilities.NavigationType", probe.navigable ? "Recursive" : "None")});
  values.push_back({"FilterRestrictions", single_flag("Filterable", probe.filterable)});
  if (probe.collection) {
    values.push_back({"SortRestrictions", single_flag("Sortable", probe.sortable)});
    values.push_back({"TopSupported", Value::make_bool(probe.top_supported)});
    values.push_back({"SkipSupported", Value::make_bool(probe.skip_supported)});
    values.push_back({"CountRestrictions", single_flag("Countable", probe.countable)});
  }
  return Value::make_record(std::move(values));
}

bool has_term(const std::vector<CsdlAnnotation>& annotations, std::string_view term) {
  return std::any_of(annotations.begin(), annotations.end(), [&](const CsdlAnnotation& a) { return a.term == term; });
}

}  // namespace

void publish_capability_restrictions(CsdlSchema& schema, std::span<const ProbeResult> probes,
                                     std::uint16_t expand_depth) {
  if (!schema.entity_container) return;
  for (CsdlEntitySet& set : schema.entity_container->entity_sets) {
    std::vector<Value> restricted;
    std::vector<Value> not_expandable;
    for (const ProbeResult& probe : probes) {
      if (probe.set != set.name) continue;
      restricted.push_back(restricted_property(probe));
      if (!probe.expandable) not_expandable.push_back(Value::make_navigation_property_path(probe.navigation));
    }
    if (restricted.empty()) continue;
    const bool any_expandable = not_expandable.size() < restricted.size();
    set.annotations.push_back(
        {.term = "Capabilities.NavigationRestrictions",
         .value = Value::make_record({{"RestrictedProperties", Value::make_collection(std::move(restricted))}})});
    // A definition that restricts expansion has said its word already, qualified or not.
    if (has_term(set.annotations, "Capabilities.ExpandRestrictions")) continue;
    std::vector<CsdlPropertyValue> expand;
    expand.push_back({"Expandable", Value::make_bool(any_expandable)});
    if (!not_expandable.empty()) {
      expand.push_back({"NonExpandableProperties", Value::make_collection(std::move(not_expandable))});
    }
    expand.push_back({"MaxLevels", Value::make_number(std::to_string(expand_depth))});
    set.annotations.push_back({.term = "Capabilities.ExpandRestrictions", .value = Value::make_record(std::move(expand))});
  }
}

void publish_change_tracking(CsdlSchema& schema, const TrackedSourceLookup& tracked) {
  if (!schema.entity_container || !tracked) return;
  for (CsdlEntitySet& set : schema.entity_container->entity_sets) {
    const std::optional<std::vector<std::string>> filterable = tracked(set.name);
    if (!filterable) continue;
    std::vector<Value> paths;
    for (const std::string& name : *filterable) paths.push_back(Value::make_property_path(name));
    Value record = Value::make_record({{"Supported", Value::make_bool(true)},
                                       {"FilterableProperties", Value::make_collection(std::move(paths))},
                                       {"ExpandableProperties", Value::make_collection({})}});
    const auto existing = std::find_if(set.annotations.begin(), set.annotations.end(), [](const CsdlAnnotation& a) {
      return a.term == "Capabilities.ChangeTracking" && !a.qualifier;
    });
    if (existing != set.annotations.end()) {
      existing->value = std::move(record);  // keeps its place and its own annotations
    } else {
      set.annotations.push_back({.term = "Capabilities.ChangeTracking", .value = std::move(record)});
    }
  }
}

}  // namespace vorel::metadata
