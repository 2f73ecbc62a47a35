#include <vorel/odata/path_facts.hpp>

#include <span>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/odata/path_scan.hpp>
#include <vorel/odata/resource_path.hpp>

#include "engine/ascii.hpp"

namespace vorel::odata {
namespace {

void walk(PathFacts& facts, const catalog::ServiceCatalog& catalog, const catalog::EntitySet* current,
          std::span<const std::string_view> segments) {
  bool at_entity = true;
  for (const auto segment : segments) {
    const auto kind = classify_segment(*current, at_entity, segment);
    switch (kind.kind) {
      case SegmentKind::key_value:
        at_entity = true;
        continue;
      case SegmentKind::navigation_property: {
        current = &catalog.set_at(kind.navigation->target_slot);
        facts.sets.emplace_back(current->name.view());
        facts.navigations.push_back(kind.navigation->name);
        at_entity = !kind.navigation->many || kind.has_parentheses;
        continue;
      }
      case SegmentKind::structural_property: {
        const auto name = percent_decode_strict(segment);
        if (name && catalog::find_property_by_name(current->properties, *name)) facts.property = *name;
        return;
      }
      case SegmentKind::system:
      case SegmentKind::unknown:
        return;
    }
  }
}

}  // namespace

PathFacts resolve_path(const std::vector<std::string_view>& segments, const catalog::ServiceCatalog& catalog,
                       std::optional<std::string_view> set_name) {
  PathFacts facts;
  if (set_name) {
    const auto* set = catalog::find_entity_set_by_name(catalog.sets(), *set_name);
    if (set == nullptr) return facts;
    facts.sets.emplace_back(set->name.view());
    facts.keyed = true;
    walk(facts, catalog, set, segments);
    return facts;
  }
  if (segments.empty()) return facts;
  std::string_view head = segments.front();
  if (const auto open = scan_separators(head, '(', true, false); open && !open->empty()) {
    head = head.substr(0, open->front());
    facts.keyed = true;
  }
  const auto name = percent_decode_strict(head);
  if (!name) return {};
  const auto* set = catalog::find_entity_set_by_name(catalog.sets(), *name);
  if (set == nullptr || set->unaddressable) return {};
  facts.sets.emplace_back(set->name.view());
  std::span<const std::string_view> rest(segments.begin() + 1, segments.end());
  facts.collection = !facts.keyed && (rest.empty() || (rest.size() == 1 && rest[0] == "$count"));

  if (rest.size() == 1) {
    if (auto operation = find_bound_operation(catalog, *set, rest[0], facts.keyed)) {
      facts.operation = std::move(*operation);
      return facts;
    }
  }
  if (facts.keyed) {
    walk(facts, catalog, set, rest);
    return facts;
  }
  if (rest.empty() || rest[0].starts_with('$')) return facts;
  const std::size_t k = set->keys.size();
  if (rest.size() < k) return facts;
  rest = rest.subspan(k);
  facts.keyed = true;
  if (rest.size() == 1) {
    if (auto operation = find_bound_operation(catalog, *set, rest[0], true)) {
      facts.operation = std::move(*operation);
      return facts;
    }
  }
  walk(facts, catalog, set, rest);
  return facts;
}

}  // namespace vorel::odata
