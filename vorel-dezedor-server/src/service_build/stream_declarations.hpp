#pragma once
// The served stream properties of a service, from its `streams` entries.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/config/resource_sections.hpp>
#include <vorel/config/service_section.hpp>
#include <vorel/definitions/definition.hpp>
#include <vorel/metadata/stream_declaration.hpp>

namespace vorel::server::service_build {

using metadata::default_stream_max_bytes;
using metadata::StreamDeclaration;

/// Checks each `<Set>.<Property>` key and its store and declares one stream per entry, in key
/// order; the first failure is one message prefixed "services.<service>: streams.<key>".
[[nodiscard]] std::expected<std::vector<StreamDeclaration>, std::string> build_stream_declarations(
    std::string_view service, const std::map<std::string, config::StreamSection>& streams,
    const std::map<std::string, config::StreamStoreSection>& stream_stores,
    std::span<const definitions::DataSourceDefinition> definitions);

}  // namespace vorel::server::service_build
