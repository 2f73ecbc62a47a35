#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <vorel/platform/utf8_text.hpp>

#include "xml/child_groups.hpp"
#include "xml/element_walk.hpp"
#include "xml/sorted_members.hpp"

namespace vorel::definitions {
namespace {

using platform::Json;
using platform::JsonArray;
using platform::JsonObject;

bool is_signed_64(std::string_view text) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
  return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

Json script_item(std::string_view text) {
  const std::string_view trimmed = platform::trim_unicode_space(text);
  if (trimmed == "true") return Json(true);
  if (trimmed == "false") return Json(false);
  if (trimmed == "null") return Json();
  if (trimmed != "+" && trimmed != "-" && is_signed_64(trimmed)) {
    std::string_view digits = trimmed;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    std::string canonical = negative && digits != "0" ? "-" : "";
    canonical += digits;
    return *Json::number_from_text(canonical);
  }
  return Json(trimmed);
}

Json entry_item(const XmlElement& item) {
  if (item.local == "JS") return script_item(item.text);
  if (item.local == "true") return Json(true);
  if (item.local == "false") return Json(false);
  return Json(item.local);
}

}  // namespace

Json value_map_to_json(const XmlElement& value_map) {
  const auto& entries = value_map.children;
  const XmlAttribute* ordered = plain_attribute(value_map, "ordered");
  if (ordered != nullptr && ordered->value == "true") {
    JsonArray pairs;
    for (const XmlElement& entry : entries) {
      const XmlAttribute* id = plain_attribute(entry, "ID");
      JsonObject pair;
      pair.set("label", Json(entry.text));
      pair.set("value", Json(id != nullptr ? id->value : entry.text));
      pairs.push_back(Json(std::move(pair)));
    }
    return Json(std::move(pairs));
  }
  const bool any_id = std::any_of(entries.begin(), entries.end(),
                                  [](const XmlElement& entry) { return plain_attribute(entry, "ID") != nullptr; });
  if (!any_id) {
    JsonArray values;
    for (const XmlElement& entry : entries) values.push_back(Json(entry.text));
    return Json(std::move(values));
  }
  SortedMembers map;
  for (const XmlElement& entry : entries) {
    const XmlAttribute* id = plain_attribute(entry, "ID");
    std::string key = id != nullptr ? id->value : entry.text;
    if (entry.children.empty()) {
      map.insert_or_assign(std::move(key), Json(entry.text));
    } else {
      JsonArray items;
      for (const XmlElement& item : entry.children) items.push_back(entry_item(item));
      map.insert_or_assign(std::move(key), Json(std::move(items)));
    }
  }
  return object_of(std::move(map));
}

Json process_element_to_json(const XmlElement& element) {
  SortedMembers object;
  for (const XmlAttribute& attribute : element.attributes) object.insert_or_assign(attribute.local, Json(attribute.value));
  for (const auto& [name, members] : group_children(element)) {
    if (name == "elements") {
      JsonArray items;
      for (const XmlElement& child : members.front()->children) items.push_back(process_element_to_json(child));
      object.insert_or_assign(name, Json(std::move(items)));
    } else if (members.size() == 1) {
      object.insert_or_assign(name, convert_child_element(*members.front(), name, ElementLevel::other));
    } else {
      JsonArray values;
      for (const XmlElement* member : members) {
        values.push_back(convert_child_element(*member, name, ElementLevel::other));
      }
      object.insert_or_assign(name, Json(std::move(values)));
    }
  }
  object.insert_or_assign("_constructor", Json(element.local));
  return object_of(std::move(object));
}

}  // namespace vorel::definitions
