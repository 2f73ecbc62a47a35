#pragma once
// The failures of the `.ds.xml` reader.
#include <cstdint>
#include <string>

#include <vorel/definitions/definition.hpp>

namespace vorel::definitions {

struct DsxmlError {
  enum class Kind : std::uint8_t { xml, too_deep, no_id, definition };
  Kind kind = Kind::xml;
  std::string message;            // kind xml: the XML reader's description
  std::uint32_t limit = 0;        // kind too_deep: the nesting limit
  DefinitionError definition{};   // kind definition
};

/// Returns the error's text, e.g. "xml parse error: unexpected end of stream".
[[nodiscard]] std::string to_text(const DsxmlError& error);

}  // namespace vorel::definitions
