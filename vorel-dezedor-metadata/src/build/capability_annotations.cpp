#include <algorithm>
#include <array>
#include <span>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/access_policy.hpp>
#include <vorel/metadata/csdl.hpp>

#include "build/publication_stages.hpp"

namespace vorel::metadata {
namespace {

using catalog::QueryOptionKind;
using Value = AnnotationValue;

struct OptionTerm {
  QueryOptionKind option;
  std::string_view term;
  std::string_view flag;  // empty: the term itself is the Boolean
};

constexpr std::array<OptionTerm, 7> option_terms = {{
    {QueryOptionKind::filter, "Capabilities.FilterRestrictions", "Filterable"},
    {QueryOptionKind::orderby, "Capabilities.SortRestrictions", "Sortable"},
    {QueryOptionKind::count, "Capabilities.CountRestrictions", "Countable"},
    {QueryOptionKind::skip, "Capabilities.SkipSupported", ""},
    {QueryOptionKind::expand, "Capabilities.ExpandRestrictions", "Expandable"},
    {QueryOptionKind::search, "Capabilities.SearchRestrictions", "Searchable"},
    {QueryOptionKind::select, "Capabilities.SelectSupport", "Supported"},
}};

constexpr std::array<std::string_view, 6> related_aggregates = {
    "VorelData.sum", "VorelData.average", "VorelData.min", "VorelData.max", "VorelData.countdistinct", "VorelData.count",
};

Value property_paths(std::span<const ir::SharedText> names) {
  std::vector<Value> paths;
  for (const ir::SharedText& name : names) paths.push_back(Value::make_property_path(std::string(name.view())));
  return Value::make_collection(std::move(paths));
}

void remove_term(std::vector<CsdlAnnotation>& annotations, std::string_view term) {
  std::erase_if(annotations, [&](const CsdlAnnotation& a) { return a.term == term; });
}

std::string_view mode_name(catalog::RequestCalculations::Mode mode) {
  switch (mode) {
    case catalog::RequestCalculations::Mode::disabled:
      return "disabled";
    case catalog::RequestCalculations::Mode::readers:
      return "readers";
    case catalog::RequestCalculations::Mode::roles:
      return "roles";
    case catalog::RequestCalculations::Mode::allowed:
      break;
  }
  // The access stage gives every set one of the three configured modes; a set it has not
  // reached yet computes nothing, as a service without the setting.
  return "disabled";
}

std::vector<CsdlAnnotation> capability_annotations(CsdlEntitySet& set, const catalog::EntitySet& entity_set,
                                                   const catalog::SetAccessPolicy* policy) {
  std::vector<CsdlAnnotation> generated;
  const auto& disabled = entity_set.refused_options;
  for (const OptionTerm& option : option_terms) {
    const bool restricted = std::find(disabled.begin(), disabled.end(), option.option) != disabled.end();
    const std::vector<ir::SharedText>* listed = option.option == QueryOptionKind::filter    ? &entity_set.non_filterable_properties
                                                : option.option == QueryOptionKind::orderby ? &entity_set.non_sortable_properties
                                                                                            : nullptr;
    const std::string list_name = option.option == QueryOptionKind::filter ? "NonFilterableProperties" : "NonSortableProperties";
    if (!restricted) {
      if (listed != nullptr && !listed->empty()) {
        generated.push_back({.term = std::string(option.term),
                             .value = Value::make_record({{list_name, property_paths(*listed)}})});
      }
      continue;
    }
    remove_term(set.annotations, option.term);
    if (option.flag.empty()) {
      generated.push_back({.term = std::string(option.term), .value = Value::make_bool(false)});
      continue;
    }
    std::vector<CsdlPropertyValue> values = {{std::string(option.flag), Value::make_bool(false)}};
    if (listed != nullptr && !listed->empty()) values.push_back({list_name, property_paths(*listed)});
    generated.push_back({.term = std::string(option.term), .value = Value::make_record(std::move(values))});
  }
  for (const std::string_view term :
       {"Capabilities.ChangeTracking", "Capabilities.ComputeSupported", "VorelData.RequestCalculations"}) {
    remove_term(set.annotations, term);
  }
  const std::string_view mode = mode_name(entity_set.request_calculations.mode);
  generated.push_back({.term = "Capabilities.ComputeSupported", .value = Value::make_bool(mode != "disabled")});
  std::vector<Value> roles;
  if (mode == "roles") {
    for (const ir::SharedText& role : entity_set.request_calculations.roles) {
      roles.push_back(Value::make_string(std::string(role.view())));
    }
  }
  std::vector<Value> aggregates;
  for (const std::string_view aggregate : related_aggregates) aggregates.push_back(Value::make_string(std::string(aggregate)));
  generated.push_back({.term = "VorelData.RequestCalculations",
                       .value = Value::make_record({{"Mode", Value::make_string(std::string(mode))},
                                                    {"Roles", Value::make_collection(std::move(roles))},
                                                    {"RelatedAggregates", Value::make_collection(std::move(aggregates))}})});
  generated.push_back({.term = "Capabilities.ReadRestrictions",
                       .value = Value::make_record({{"Readable", Value::make_bool(!refuses_everyone(policy, catalog::AccessOperation::read))}})});
  generated.push_back({.term = "Capabilities.ChangeTracking",
                       .value = Value::make_record({{"Supported", Value::make_bool(false)}})});
  return generated;
}

}  // namespace

void publish_set_capabilities(CsdlDocument& document, const catalog::ServiceCatalog& catalog) {
  if (!document.schema.entity_container) return;
  for (CsdlEntitySet& set : document.schema.entity_container->entity_sets) {
    const catalog::EntitySet* entity_set = catalog::find_entity_set_by_name(catalog.sets(), set.name);
    if (entity_set == nullptr) continue;
    std::vector<CsdlAnnotation> generated =
        capability_annotations(set, *entity_set, restricting_policy(catalog, set.name));
    set.annotations.insert(set.annotations.begin(), std::make_move_iterator(generated.begin()),
                           std::make_move_iterator(generated.end()));
  }
}

}  // namespace vorel::metadata
