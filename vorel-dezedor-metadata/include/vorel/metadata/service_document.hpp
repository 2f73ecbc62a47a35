#pragma once
// The service document: the JSON answer of a service root, listing what a client can address at
// the top level. Written once per service build and served as stored text.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::catalog {
class EntitySet;
}  // namespace vorel::catalog

namespace vorel::metadata {

struct CsdlSchema;

/// Returns one `{"name":..,"kind":"EntitySet","url":..}` entry per catalog set, in catalog order,
/// leaving out sets that are not addressable by name and sets named in `excluded`.
[[nodiscard]] std::vector<std::string> write_entity_set_entries(std::span<const catalog::EntitySet> sets,
                                                                std::span<const std::string> excluded);

/// Returns the service document of a service whose root URL (no trailing slash) is `root`: its
/// entity sets, then its keyless data sources (the schema's set functions) as function imports.
[[nodiscard]] std::string write_service_document(std::string_view root, std::span<const catalog::EntitySet> sets,
                                                 const CsdlSchema& schema);

}  // namespace vorel::metadata
