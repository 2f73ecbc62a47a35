#pragma once
#include <string>
#include <utility>
#include <vector>

#include "lib/xml_tree.hpp"

namespace vorel::dsxml {

/// Element children grouped by local name, groups in order of each name's first appearance.
using ChildGroups = std::vector<std::pair<std::string, std::vector<const XmlElement*>>>;

[[nodiscard]] inline ChildGroups group_children(const XmlElement& element) {
  ChildGroups groups;
  for (const XmlElement& child : element.children) {
    auto found = groups.begin();
    while (found != groups.end() && found->first != child.local) ++found;
    if (found == groups.end()) {
      groups.emplace_back(child.local, std::vector<const XmlElement*>{&child});
    } else {
      found->second.push_back(&child);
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

}  // namespace vorel::dsxml
