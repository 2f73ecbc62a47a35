#pragma once
// Turning elements of a `.ds.xml` tree into members of the definition object.
#include <string_view>

#include <vorel/definitions/value_typing.hpp>
#include <vorel/platform/json.hpp>

#include "xml/xml_tree.hpp"

namespace vorel::definitions {

/// Returns the object an element stands for: its attributes typed by `level`, its child
/// elements grouped by name, `fields` and `operationBindings` gathered on the root.
[[nodiscard]] platform::Json xml_element_to_json(const XmlElement& element, ElementLevel level, bool is_root);

/// Returns the value of a child element named `name` of an element at `level`: a scalar for a
/// text element, an array for a list wrapper, an object otherwise.
[[nodiscard]] platform::Json convert_child_element(const XmlElement& element, std::string_view name,
                                                   ElementLevel level);

/// Returns the allowed values of a `valueMap` element: a list, an ordered list of
/// value/label pairs, or a map from stored value to label or items.
[[nodiscard]] platform::Json value_map_to_json(const XmlElement& value_map);

/// Returns the nested structure of the one element inside `process`, each level keeping its
/// tag name under "_constructor".
[[nodiscard]] platform::Json process_element_to_json(const XmlElement& element);

}  // namespace vorel::definitions
