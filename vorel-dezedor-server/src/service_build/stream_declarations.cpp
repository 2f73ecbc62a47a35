#include "service_build/stream_declarations.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <vorel/config/config_checks.hpp>
#include <vorel/metadata/field_edm_type.hpp>

namespace vorel::server::service_build {
namespace {

// Only the first field of that name counts, so a later stream field of the same name does not.
std::optional<std::string> stream_field_of(std::span<const definitions::DataSourceDefinition> definitions,
                                           std::string_view set, std::string_view property) {
  const auto definition = std::find_if(definitions.begin(), definitions.end(),
                                       [&](const definitions::DataSourceDefinition& d) { return d.id == set; });
  if (definition == definitions.end()) return std::nullopt;
  const platform::Json* fields = definition->object.find("fields");
  if (fields == nullptr || !fields->is_array()) return std::nullopt;
  for (const platform::Json& field : *fields->if_array()) {
    if (!field.is_object()) continue;
    const platform::Json* name = field.find("name");
    if (name == nullptr || !name->is_string() || *name->if_string() != property) continue;
    if (metadata::field_object_edm_type(field) == "Edm.Stream") return std::string(property);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<StreamDeclaration>, std::string> build_stream_declarations(
    std::string_view service, const std::map<std::string, config::StreamSection>& streams,
    const std::map<std::string, config::StreamStoreSection>& stream_stores,
    std::span<const definitions::DataSourceDefinition> definitions) {
  std::vector<StreamDeclaration> declarations;
  for (const auto& [key, entry] : streams) {
    const std::string label = config::qualify_service_message(service, fmt::format("streams.{}", key));
    const std::size_t dot = key.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == key.size() || key.find('.', dot + 1) != std::string::npos) {
      return std::unexpected(fmt::format("{}: the key is `<EntitySet>.<Property>`", label));
    }
    if (!stream_stores.contains(entry.store)) {
      return std::unexpected(fmt::format("{}: `{}` is not a configured stream store", label, entry.store));
    }
    StreamDeclaration declaration;
    declaration.max_bytes = entry.max_bytes.value_or(default_stream_max_bytes);
    declaration.set = key.substr(0, dot);
    declaration.property = key.substr(dot + 1);
    declaration.content_types = entry.content_types;
    declaration.stream_field = stream_field_of(definitions, declaration.set, declaration.property);
    declarations.push_back(std::move(declaration));
  }
  return declarations;
}

}  // namespace vorel::server::service_build
