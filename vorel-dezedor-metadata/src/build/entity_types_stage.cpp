#include <cassert>
#include <set>
#include <variant>

#include <fmt/format.h>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/model_build_hooks.hpp>

#include "build/schema_stages.hpp"

namespace vorel::metadata {

SchemaParts build_schema_parts(BuildContext& context, const ModelBuildHooks& hooks) {
  assert(hooks.build_entity_type && "the model build needs the entity-type builder");
  SchemaParts parts;
  std::set<std::string, std::less<>> taken;
  for (const auto& [id, definition] : context.published_definitions) taken.insert(id);
  for (const auto& [id, definition] : context.published_definitions) {
    EntityTypeResult result = hooks.build_entity_type(id, definition, context);
    if (auto* entity = std::get_if<BuiltEntityType>(&result)) {
      parts.entity_types.push_back(std::move(entity->entity_type));
      parts.entity_sets.push_back(std::move(entity->entity_set));
      continue;
    }
    auto& keyless = std::get<BuiltKeylessSource>(result);
    std::string name = fmt::format("{}Row", id);
    while (taken.contains(name)) name.push_back('_');
    taken.insert(name);
    keyless.row_type.name = name;
    keyless.keyless_source.entity_type = fmt::format("{}.{}", context.settings.namespace_name, name);
    parts.keyless_ids.push_back(id);
    parts.row_types.push_back(std::move(keyless.row_type));
    parts.keyless_sources.push_back(std::move(keyless.keyless_source));
  }
  return parts;
}

}  // namespace vorel::metadata
