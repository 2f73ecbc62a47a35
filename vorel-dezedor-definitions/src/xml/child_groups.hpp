#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "xml/xml_tree.hpp"

namespace vorel::definitions {

/// Element children grouped by local name, groups in order of each name's first appearance.
using ChildGroups = std::vector<std::pair<std::string, std::vector<const XmlElement*>>>;

[[nodiscard]] inline ChildGroups group_children(const XmlElement& element) {
  ChildGroups groups;
  // An element may have many thousands of differently named children: find groups by name.
  std::unordered_map<std::string_view, std::size_t> group_of;
  for (const XmlElement& child : element.children) {
    const auto [found, added] = group_of.try_emplace(child.local, groups.size());
    if (added) {
      groups.emplace_back(child.local, std::vector<const XmlElement*>{&child});
    } else {
      groups[found->second].second.push_back(&child);
    }
  }
  return groups;
}

/// Returns the attribute without a namespace called `name`, or nullptr.
[[nodiscard]] inline const XmlAttribute* plain_attribute(const XmlElement& element, std::string_view name) {
  for (const XmlAttribute& attribute : element.attributes) {
    if (attribute.ns.empty() && attribute.local == name) return &attribute;
  }
  return nullptr;
}

}  // namespace vorel::definitions
