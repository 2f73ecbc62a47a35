#include <vorel/odata/navigation_probes.hpp>

#include <fmt/format.h>

namespace vorel::odata {
namespace {

bool probe_expand(const ODataEngine& engine, std::string_view set, std::string_view navigation, std::string_view options) {
  const std::string expand =
      options.empty() ? fmt::format("$expand={}", navigation) : fmt::format("$expand={}({})", navigation, options);
  return probe_read(engine, fmt::format("/{}?$top=0&{}", set, expand), ReadAnchor{});
}

ReadAnchor key_anchor(const catalog::EntitySet& set) {
  ReadAnchor anchor{.set = std::string(set.name.view())};
  for (std::uint32_t i = 0; i < set.keys.size(); ++i) anchor.keys.push_back({set.keys[i], i});
  return anchor;
}

}  // namespace

bool probe_read(const ODataEngine& engine, std::string_view url, const ReadAnchor& anchor) {
  const ReadExecution* execution = engine.read_execution();
  if (execution == nullptr) return false;
  const EngineRequest request{.target = std::string(url)};
  return execution->prepare_read(engine, request, anchor).has_value();
}

std::vector<NavigationProbe> probe_metadata_queries(const ODataEngine& engine) {
  std::vector<NavigationProbe> probes;
  const auto& catalog = engine.catalog();
  for (const auto& set : catalog.sets()) {
    if (set.unaddressable) continue;
    const std::string_view set_name = set.name.view();
    for (const auto& navigation : set.navigations) {
      const auto& target = catalog.set_at(navigation.target_slot);
      const std::string_view name = navigation.name.view();
      NavigationProbe probe{.set = set.name, .navigation = navigation.name, .collection = navigation.many};
      const std::optional<std::string> key =
          target.keys.empty() ? std::nullopt : std::optional<std::string>(target.keys.front().view());
      const ReadAnchor anchor = key_anchor(set);
      if (!set.keys.empty()) probe.navigable = probe_read(engine, fmt::format("/{}", name), anchor);
      if (key) {
        probe.filterable = probe_expand(engine, set_name, name, fmt::format("$filter={0}%20eq%20{0}", *key));
        if (probe.filterable && probe.navigable && probe.collection) {
          probe.filterable = probe_read(engine, fmt::format("/{}?$filter={}%20eq%20{}", name, *key, *key), anchor);
        }
      }
      if (probe.collection && key) probe.sortable = probe_expand(engine, set_name, name, fmt::format("$orderby={}", *key));
      probe.expandable = probe_expand(engine, set_name, name, "");
      if (probe.collection) {
        probe.top_supported = probe_expand(engine, set_name, name, "$top=1");
        probe.skip_supported = probe_expand(engine, set_name, name, "$skip=1");
        probe.countable = probe_expand(engine, set_name, name, "$count=true") &&
                          probe_read(engine, fmt::format("/{}?$top=0&$expand={}/$count", set_name, name), ReadAnchor{});
      }
      probes.push_back(std::move(probe));
    }
  }
  return probes;
}

}  // namespace vorel::odata
