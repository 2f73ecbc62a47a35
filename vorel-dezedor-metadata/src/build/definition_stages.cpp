#include "build/definition_stages.hpp"

#include <vector>

#include <vorel/metadata/definition_intake.hpp>
#include <vorel/metadata/etag_setting.hpp>
#include <vorel/metadata/model_build_hooks.hpp>

namespace vorel::metadata {

using platform::Json;

DefinitionIntake intake_definitions(std::span<const Json> definitions, const ModelBuildHooks& hooks) {
  std::vector<Json> published;
  std::vector<Json> normalised;
  published.reserve(definitions.size());
  normalised.reserve(definitions.size());
  for (const Json& definition : definitions) {
    normalised.push_back(normalised_definition(definition));
    published.push_back(hooks.publish_definition ? hooks.publish_definition(definition) : normalised.back());
  }
  BuiltDefinitionSet published_set = build_definition_set(published);
  BuiltDefinitionSet merged_set = build_definition_set(normalised);
  return {.published = std::move(published_set.definitions),
          .merged = std::move(merged_set.definitions),
          .missing_parents = std::move(published_set.missing_parents)};
}

DiagnosticList resolve_union_sources(DefinitionIntake& intake, UnionMemberMap& members, const ModelBuildHooks& hooks) {
  DiagnosticList failures;
  std::vector<std::string> unions;
  for (const auto& [id, definition] : intake.merged) {
    const Json* server_type = definition.find("serverType");
    if (server_type != nullptr && server_type->if_string() != nullptr && *server_type->if_string() == "union") {
      unions.push_back(id);
    }
  }
  for (const std::string& id : unions) {
    Json& definition = intake.merged.find(id)->second;
    if (!hooks.resolve_union) {
      push_model_diagnostic_copy(failures, id, std::nullopt, ModelDiagnosticKind::union_source,
                                 "union data sources are not resolved by this build; the union keeps its own fields");
      continue;
    }
    auto resolved = hooks.resolve_union(definition, intake.merged);
    if (!resolved) {
      push_model_diagnostic(failures, id, std::nullopt, ModelDiagnosticKind::union_source,
                            std::move(resolved.error()));
      continue;
    }
    if (platform::JsonObject* object = definition.if_object()) {
      object->set("fields", Json(std::move(resolved->fields)));
      object->sort_members_by_name();
    }
    members.insert_or_assign(id, std::move(resolved->members));
  }
  for (const auto& [id, member_list] : members) {
    const auto merged = intake.merged.find(id);
    if (merged == intake.merged.end()) continue;
    intake.published.insert_or_assign(
        id, hooks.publish_definition ? hooks.publish_definition(merged->second) : merged->second);
  }
  return failures;
}

DiagnosticList sweep_definition_settings(const DefinitionSet& merged, ServiceSettings& settings) {
  DiagnosticList notices;
  for (const auto& [id, definition] : merged) {
    const auto etag = parse_etag_setting(definition);
    if (etag && etag->kind == EtagSetting::Kind::none) settings.etag_opt_out.insert(id);
    if (definition.is_object() && definition.find("countThreshold") != nullptr) {
      push_model_diagnostic_copy(notices, id, std::nullopt, ModelDiagnosticKind::not_enforced,
                                 "countThreshold is no longer read: `$count=true` is always exact");
    }
  }
  return notices;
}

}  // namespace vorel::metadata
