#pragma once
// The `.ds.xml` reader: one XML document, one data source.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include <vorel/definitions/definition.hpp>
#include <vorel/definitions/error.hpp>

namespace vorel::definitions {

/// Deepest element nesting a document may have.
inline constexpr std::uint32_t max_nesting_depth = 256;
/// Most nodes (document, elements, text runs, comments, processing instructions) in a document.
inline constexpr std::size_t max_document_nodes = 500'000;
/// Most text that entity references and the DTD's attribute defaults may add beyond the document's own size.
inline constexpr std::size_t max_entity_expansion_bytes = 1U << 20;

/// Reads one `.ds.xml` document (UTF-8) into its definition record.
[[nodiscard]] std::expected<DataSourceDefinition, DsxmlError> parse_ds_xml(std::string_view text);

}  // namespace vorel::definitions
