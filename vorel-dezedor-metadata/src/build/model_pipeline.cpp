#include <vorel/metadata/model_build.hpp>

#include <vorel/metadata/model_build_hooks.hpp>

#include "build/access_stage.hpp"
#include "build/definition_stages.hpp"
#include "build/field_type_table.hpp"
#include "build/link_tables.hpp"
#include "build/publication_stages.hpp"
#include "build/rule_notes.hpp"
#include "build/rule_stage.hpp"
#include "build/schema_stages.hpp"
#include "build/set_revisions.hpp"

namespace vorel::metadata {
namespace {

void append(DiagnosticList& to, DiagnosticList from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

CsdlDocument assemble_document(const BuildContext& context, SchemaParts parts) {
  CsdlDocument document;
  document.references = service_vocabulary_references(context.settings.own_vocabulary_uri);
  CsdlSchema& schema = document.schema;
  schema.namespace_name = context.settings.namespace_name;
  schema.type_definitions = key_type_definitions(context);
  schema.entity_types = std::move(parts.entity_types);
  schema.complex_types = std::move(parts.row_types);
  schema.set_functions = std::move(parts.keyless_sources);
  schema.entity_container = CsdlEntityContainer{.name = context.settings.container_name,
                                                .entity_sets = std::move(parts.entity_sets),
                                                .function_imports = std::move(parts.keyless_ids)};
  return document;
}

}  // namespace

ServiceModel build_model_pipeline(std::span<const platform::Json> definitions, const ServiceSettings& settings,
                                  std::optional<std::pair<std::string, std::string>> focus,
                                  const ModelBuildHooks& hooks) {
  DefinitionIntake intake = intake_definitions(definitions, hooks);
  UnionMemberMap union_members;
  DiagnosticList union_failures = resolve_union_sources(intake, union_members, hooks);
  ServiceSettings settings_copy = settings;
  DiagnosticList notices = sweep_definition_settings(intake.merged, settings_copy);

  BuildContext context(settings_copy);
  context.diagnostics = std::move(union_failures);
  append(context.diagnostics, std::move(notices));
  for (const std::string& missing : intake.missing_parents) {
    push_model_diagnostic_copy(context.diagnostics, missing, std::nullopt, ModelDiagnosticKind::unresolved_parent,
                               "inheritsFrom target is not in the set");
  }
  context.focus = std::move(focus);
  context.merged_definitions = std::move(intake.merged);
  context.published_definitions = std::move(intake.published);
  context.union_members = std::move(union_members);

  fill_field_type_table(context);
  const std::vector<std::string> declared_links = declared_link_tables(context);
  const std::vector<Link> links = check_link_tables(context, declared_links);
  SchemaParts parts = build_schema_parts(context, hooks);
  add_inverse_navigations(context, parts);
  const std::vector<LinkNavigation> link_navigations = add_link_navigations(context, parts, links);
  add_stream_properties(context, parts);

  ServiceModel model;
  model.document = assemble_document(context, std::move(parts));
  if (hooks.read_catalog) model.catalog = hooks.read_catalog(model.document, context);
  revise_catalog_sets(context, model.catalog);
  apply_access_policies(context, model.catalog, model.undeclared, model.stream_field_rules);
  bring_links_into_catalog(model.catalog, links, link_navigations);
  drop_exempt_undeclared(model.catalog, model.undeclared);

  publish_set_capabilities(model.document, model.catalog);
  publish_property_annotations(model.document, model.catalog);
  if (hooks.publish_service_extras) hooks.publish_service_extras(model.document, model.catalog, settings_copy);
  publish_hierarchies(model.document, model.catalog);
  model.client_diagnostics = derive_client_behaviour(model.document, context, hooks);
  model.rule_compile_errors = compile_declared_rules(settings_copy);
  model.definition_rule_notes =
      notes_without_rule_language(context.published_definitions, model.unenforceable_conditions, context.diagnostics);
  dispatch_definition_rule_notes(model.definition_rule_notes, context.published_definitions, model.catalog,
                                 model.unenforceable_conditions);
  publish_definition_attributes(model.document, context, hooks);
  if (hooks.build_own_vocabulary) model.own_vocabulary = hooks.build_own_vocabulary();
  publish_optimistic_concurrency(model.document, model.catalog);
  prune_link_tables(model.document, context, links);
  apply_type_names(model.document, context);

  sort_model_diagnostics(context.diagnostics);
  model.diagnostics = std::move(context.diagnostics);
  model.unenforced_validators = std::move(context.unenforced_validators);
  model.unenforceable_validators = unenforceable_validators(model.definition_rule_notes, context.published_definitions);
  model.dropped_navigations = std::move(context.dropped_navigations);
  model.source_bindings = std::move(context.source_bindings);
  return model;
}

std::expected<ServiceModel, std::vector<RuleCompileError>> build_service(std::span<const platform::Json> definitions,
                                                                         const ServiceSettings& settings,
                                                                         const ModelBuildHooks& hooks) {
  ServiceModel model = build_model_pipeline(definitions, settings, std::nullopt, hooks);
  if (model.rule_compile_errors.empty()) return model;
  std::vector<RuleCompileError> errors;
  errors.reserve(model.rule_compile_errors.size());
  for (const RuleCompileError& error : model.rule_compile_errors) {
    errors.push_back({.message = std::string(error.message), .entity = error.entity, .rule_id = error.rule_id,
                      .kind = error.kind});
  }
  return std::unexpected(std::move(errors));
}

}  // namespace vorel::metadata
