#include <vorel/definitions/error.hpp>

#include <fmt/format.h>

namespace vorel::definitions {

std::string to_text(const DsxmlError& error) {
  switch (error.kind) {
    case DsxmlError::Kind::xml:
      return fmt::format("xml parse error: {}", error.message);
    case DsxmlError::Kind::too_deep:
      return fmt::format("xml nesting deeper than {} elements", error.limit);
    case DsxmlError::Kind::no_id:
      return "DataSource definition has no ID";
    case DsxmlError::Kind::definition:
      break;
  }
  return to_text(error.definition);
}

}  // namespace vorel::definitions
