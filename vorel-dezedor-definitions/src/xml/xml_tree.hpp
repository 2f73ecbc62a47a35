#pragma once
// The read-only tree of a `.ds.xml` document: elements with their namespace parts,
// attributes in document order, element children and the concatenation of their direct text.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/definitions/error.hpp>

namespace vorel::definitions {

struct XmlAttribute {
  std::string local;
  std::string prefix;  // as written; empty without a namespace
  std::string ns;      // namespace URI; empty without one
  std::string value;   // references expanded, white space normalised
};

struct XmlElement {
  std::string local;
  std::string prefix;
  std::string ns;
  std::vector<XmlAttribute> attributes;  // namespace declarations are not attributes
  std::vector<XmlElement> children;      // element children in document order
  std::string text;                      // direct character data and CDATA, untrimmed
};

/// Parses `text` into its root element with entity expansion bounded, at most
/// `max_nesting_depth` levels and at most `max_document_nodes` nodes.
[[nodiscard]] std::expected<XmlElement, DsxmlError> read_xml_tree(std::string_view text);

}  // namespace vorel::definitions
