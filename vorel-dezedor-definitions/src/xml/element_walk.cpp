#include "xml/element_walk.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <vorel/platform/utf8_text.hpp>

#include "xml/child_groups.hpp"
#include "xml/sorted_members.hpp"

namespace vorel::definitions {
namespace {

using platform::Json;
using platform::JsonArray;
using platform::JsonObject;

std::string attribute_key(const XmlAttribute& attribute) {
  if (attribute.ns.empty() || attribute.prefix.empty()) return attribute.local;
  return attribute.prefix + ":" + attribute.local;
}

bool is_empty_element(const XmlElement& element) {
  return element.children.empty() && element.attributes.empty() && platform::is_unicode_blank(element.text);
}

JsonArray walk_children_of(const std::vector<const XmlElement*>& wrappers, ElementLevel level) {
  JsonArray items;
  for (const XmlElement* wrapper : wrappers) {
    for (const XmlElement& child : wrapper->children) items.push_back(xml_element_to_json(child, level, false));
  }
  return items;
}

}  // namespace

Json xml_element_to_json(const XmlElement& element, ElementLevel level, bool is_root) {
  SortedMembers object;
  for (const XmlAttribute& attribute : element.attributes) {
    const std::string name = attribute_key(attribute);
    std::string key = name;
    if (is_root) {
      if (key == "ID") key = "id";
      if (key == "Constructor") key = "constructor";
    }
    object.insert_or_assign(std::move(key), type_attribute_value(level, name, attribute.value));
  }

  const ChildGroups groups = group_children(element);
  const bool data_source = level == ElementLevel::data_source;
  std::vector<const XmlElement*> bare_fields;
  std::vector<const XmlElement*> bare_bindings;
  if (data_source) {
    for (const auto& [name, members] : groups) {
      if (name == "field") bare_fields.insert(bare_fields.end(), members.begin(), members.end());
      if (name == "operationBinding" || name == "binding") {
        bare_bindings.insert(bare_bindings.end(), members.begin(), members.end());
      }
    }
  }
  const auto convert_all = [](const std::vector<const XmlElement*>& members, ElementLevel member_level) {
    JsonArray items;
    for (const XmlElement* member : members) items.push_back(xml_element_to_json(*member, member_level, false));
    return items;
  };

  for (const auto& [name, members] : groups) {
    const XmlElement& first = *members.front();
    if (data_source && name == "fields") {
      JsonArray items = walk_children_of(members, ElementLevel::field);
      for (Json& bare : convert_all(bare_fields, ElementLevel::field)) items.push_back(std::move(bare));
      object.insert_or_assign("fields", Json(std::move(items)));
      continue;
    }
    if (data_source && name == "operationBindings") {
      JsonArray items = walk_children_of(members, ElementLevel::operation_binding);
      for (Json& bare : convert_all(bare_bindings, ElementLevel::operation_binding)) items.push_back(std::move(bare));
      object.insert_or_assign("operationBindings", Json(std::move(items)));
      continue;
    }
    if (data_source && (name == "field" || name == "binding" || name == "operationBinding")) continue;
    if (level == ElementLevel::field && name == "validators") {
      object.insert_or_assign("validators", Json(walk_children_of(members, ElementLevel::validator)));
      continue;
    }
    if (name == "serverObject") {
      object.insert_or_assign("serverObject", xml_element_to_json(first, ElementLevel::server_object, false));
      continue;
    }
    if (name == "valueMap") {
      object.insert_or_assign("valueMap", value_map_to_json(first));
      continue;
    }
    if (name == "process" && first.children.size() == 1) {
      object.insert_or_assign("process", process_element_to_json(first.children.front()));
      continue;
    }
    if (name != "values" && is_list_wrapper(level, name) &&
        std::all_of(members.begin(), members.end(), [](const XmlElement* member) { return is_empty_element(*member); })) {
      continue;
    }
    if (members.size() == 1) {
      object.insert_or_assign(name, convert_child_element(first, name, level));
    } else {
      JsonArray values;
      for (const XmlElement* member : members) values.push_back(convert_child_element(*member, name, level));
      object.insert_or_assign(name, Json(std::move(values)));
    }
  }

  if (data_source) {
    if (!object.contains("fields") && !bare_fields.empty()) {
      object.insert_or_assign("fields", Json(convert_all(bare_fields, ElementLevel::field)));
    }
    if (!object.contains("operationBindings") && !bare_bindings.empty()) {
      object.insert_or_assign("operationBindings", Json(convert_all(bare_bindings, ElementLevel::operation_binding)));
    }
  }
  const bool has_members = !element.attributes.empty() || !element.children.empty();
  if (!is_root && has_members && !platform::is_unicode_blank(element.text)) {
    object.insert_or_assign("#text", Json(element.text));
  }
  return object_of(std::move(object));
}

Json convert_child_element(const XmlElement& element, std::string_view name, ElementLevel level) {
  if (element.children.empty()) {
    if (element.attributes.empty()) return type_attribute_value(level, name, element.text);
    return xml_element_to_json(element, ElementLevel::other, false);
  }
  if (name != "values" && level != ElementLevel::other && is_list_wrapper(level, name)) {
    JsonArray items;
    for (const XmlElement& child : element.children) {
      items.push_back(convert_child_element(child, child.local, ElementLevel::other));
    }
    return Json(std::move(items));
  }
  return xml_element_to_json(element, ElementLevel::other, false);
}

}  // namespace vorel::definitions
