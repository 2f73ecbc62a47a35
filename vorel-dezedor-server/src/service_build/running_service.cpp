#include "service_build/running_service.hpp"

#include <vorel/observe/shape_table.hpp>

#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/config/config.hpp>
#include <vorel/config/script_limits.hpp>
#include <vorel/metadata/access_explanations.hpp>
#include <vorel/metadata/csdl_json.hpp>
#include <vorel/metadata/model_build_hooks.hpp>
#include <vorel/metadata/navigation_needs.hpp>
#include <vorel/metadata/standard_hooks.hpp>
#include <vorel/odata/context_checks.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/navigation_probes.hpp>
#include <vorel/odata/read_executor.hpp>
#include <vorel/platform/log.hpp>

#include "service_build/context_declaration.hpp"
#include "service_build/definition_queries.hpp"
#include "service_build/dropped_navigations.hpp"
#include "service_build/build_warnings.hpp"
#include "service_build/dev_header_names.hpp"
#include "service_build/enforceability_check.hpp"
#include "service_build/localised_model.hpp"
#include "service_build/model_assembly.hpp"
#include "service_build/prepared_service.hpp"
#include "service_build/service_analyses.hpp"
#include "service_build/unserved_declarations.hpp"
#include "service_build/write_checks.hpp"
#include "service_build/write_concurrency.hpp"

namespace vorel::server::service_build {
namespace {

template <class Names>
void insert_names(std::set<std::string, std::less<>>& into, const Names& names) {
  into.insert(names.begin(), names.end());
}

metadata::ModelBuildHooks model_hooks(const PreparedService& prepared, const metadata::ServiceSettings& working) {
  metadata::CatalogJoinFacts facts;
  facts.namespace_name = working.namespace_name;
  facts.default_database = working.default_text;
  for (const auto& [source, database] : prepared.datasource_databases) {
    facts.set_databases.emplace(source, ir::SharedText(database));
  }
  insert_names(facts.etag_opt_out, working.etag_opt_out);
  insert_names(facts.updates_without_read, working.updates_without_read);
  insert_names(facts.deletes_without_read, working.deletes_without_read);
  insert_names(facts.caller_keys, working.caller_keys);
  insert_names(facts.native_etag_sets, prepared.native_row_versions);
  return metadata::standard_model_build_hooks(std::move(facts));
}

// The learned collations of text fields join the working settings, replacing what they had.
void take_learned_collations(const PreparedService& prepared, metadata::ServiceSettings& working) {
  LearnedCollations learned;
  {
    std::lock_guard lock(prepared.mutex);
    learned = prepared.discovered_collations;
  }
  for (auto& [field, collation] : learned) working.column_collations.insert_or_assign(field, std::move(collation));
}

// The open databases give no write-concurrency records yet and no source registers any, so
// every set is without one: writes that need a transaction-capable store are refused.
std::expected<void, std::string> check_write_concurrency(const PreparedService& prepared,
                                                         const catalog::ServiceCatalog& catalog) {
  const RegisteredSourceRecords no_registered_records = [](std::string_view, std::string_view, std::string_view) {
    return std::shared_ptr<const WriteConcurrencyRecord>();
  };
  const WriteConcurrencyTable table = collect_set_table_info(catalog.sets(), {}, no_registered_records);
  if (auto checked = check_script_inserts(prepared.section.security, table); !checked) return checked;
  auto modes = service_build::write_concurrency_modes(prepared.loaded.definitions);
  if (!modes) return std::unexpected(std::move(modes.error()));
  // Without a record the check below would call the set no entity set at all; say what is missing.
  for (const auto& [name, mode] : *modes) {
    if (table.contains(name) || catalog::find_entity_set_by_name(catalog.sets(), name) == nullptr) continue;
    return std::unexpected(fmt::format(
        "DataSource `{}`: `concurrency` cannot be checked, because the store of this set does not describe its "
        "writes in this build; remove the setting",
        name));
  }
  return check_declared_concurrency(*modes, table, {});
}

// A foreign key whose types do not match refuses the service, unless it is written in a .ds.xml
// definition, where the navigation is dropped with a warning as long as no rule needs it.
std::expected<void, std::string> check_relations(const PreparedService& prepared, const metadata::ServiceSettings& main,
                                                 const metadata::ModelBuildHooks& hooks,
                                                 const metadata::ServiceModel& model) {
  std::vector<metadata::NavigationConflict> conflicts;
  if (service_build::needs_navigation_conflicts(prepared.loaded, model.dropped_navigations)) {
    conflicts = metadata::find_rules_needing_navigation(prepared.definitions, main, hooks, model);
  }
  auto warnings =
      service_build::report_dropped_navigations(prepared.loaded, model.diagnostics, model.dropped_navigations, conflicts);
  if (!warnings) return std::unexpected(std::move(warnings.error()));
  for (const std::string& warning : *warnings) {
    platform::log_event("vorel_dezedor_server", platform::LogLevel::warn,
                        "a relation of properties that cannot be compared is dropped",
                        {{"service", prepared.name}, {"warning", warning}});
  }
  return {};
}

void log_model_warnings(const PreparedService& prepared, const metadata::ServiceModel& model) {
  const bool open_default = prepared.section.security.default_access == config::UndeclaredAccess::open;
  std::vector<std::string> open_lines;
  if (open_default) {
    std::vector<OpenEntryPoint> points;
    for (const metadata::UndeclaredEntry& entry : model.undeclared) {
      points.push_back({.place = entry.set, .entry = entry.entry, .operation = entry.is_operation});
    }
    open_lines = open_entry_point_lines(points);
  }
  std::vector<metadata::ContextValueDeclaration> context_values;
  for (const auto& [name, value] : prepared.section.context.values) {
    context_values.push_back({.name = name, .authorised = value.authorise.has_value()});
  }
  const std::vector<std::string> unchecked = metadata::explain_model_access(model, context_values);
  std::vector<std::string> skipped;
  for (const metadata::ClientDiagnostic& diagnostic : model.client_diagnostics) {
    skipped.push_back(skipped_condition_text(diagnostic));
  }
  log_build_warnings(prepared.name, {.diagnostics = model.diagnostics,
                                     .unchecked_context = unchecked,
                                     .skipped_conditions = skipped,
                                     .security_default_open = open_default,
                                     .open_entry_points = open_lines});
}

std::expected<odata::ContextSettings, std::string> engine_context(const config::ContextSection& section) {
  auto declared = service_build::build_context_declaration(section);
  if (!declared) return std::unexpected(std::move(declared.error()));
  odata::ContextSettings context;
  for (const service_build::ContextValueDeclaration& value : declared->values) {
    odata::ContextDeclaration declaration{.name = value.name, .type = value.type, .required = value.required};
    if (value.authorise) declaration.authorise = odata::AuthoriseRule{value.authorise->set, value.authorise->filter};
    context.values.push_back(std::move(declaration));
  }
  if (declared->user_source) {
    const config::UserSourceSection& user = *declared->user_source;
    context.user_source = odata::UserSourceDeclaration{
        .set = user.set, .subject = user.subject, .issuer = user.issuer, .required = user.required};
  }
  return context;
}

std::expected<std::shared_ptr<const odata::ODataEngine>, std::string> build_engine(
    const PreparedService& prepared, const EngineSettings& settings, const std::string& default_collation,
    const metadata::ServiceModel& model, std::shared_ptr<const odata::ReadRunner> reads,
    std::shared_ptr<observe::ShapeTable> plan_shapes) {
  auto context = engine_context(prepared.section.context);
  if (!context) return std::unexpected(std::move(context.error()));
  odata::EngineSettings engine_settings{.service_root = settings.base_url,
                                        .expand_limit = settings.limits.max_expand_depth,
                                        .max_list_items = settings.limits.max_in_set,
                                        .max_page_size = settings.max_page_size,
                                        .limits = odata_engine_limits(settings),
                                        .context = std::move(*context),
                                        .plan_shapes = std::move(plan_shapes)};
  // Text compares, sorts and joins as the database compares it by default, unless a property
  // declares its own collation.
  engine_settings.default_collation = ir::Collation{
      .name = {.kind = ir::CollationName::Kind::named, .name = ir::SharedText(default_collation)},
      .case_mode = ir::CaseMode::sensitive};
  if (const auto& container = model.document.schema.entity_container) {
    for (const metadata::CsdlEntitySet& set : container->entity_sets) {
      engine_settings.entity_type_names.insert_or_assign(set.name, set.entity_type);
    }
  }
  auto engine = odata::ODataEngine::create(std::move(engine_settings), model.catalog);
  if (!engine) return std::unexpected("inconsistent catalog: " + engine.error().text());
  // Reads are checked, authorised and planned here; their rows run on the backends the service's
  // databases bind once they are open. The navigation probes prepare reads through it, so it is
  // attached first.
  engine->attach_read_execution(odata::make_read_execution(std::move(reads)));
  auto shared = odata::ODataEngine::into_shared(std::move(*engine));
  if (auto refusal = odata::check_context_definitions(shared->catalog(), shared->settings().context)) {
    return std::unexpected("context: " + *refusal);
  }
  return shared;
}

// The probe reads prepare reads through the engine's read execution; an engine without one could
// only fail them all, which would publish every navigation as unusable, so it publishes none.
std::vector<metadata::ProbeResult> navigation_probes(const odata::ODataEngine& engine) {
  std::vector<metadata::ProbeResult> probes;
  if (engine.read_execution() == nullptr) return probes;
  for (const odata::NavigationProbe& probe : odata::probe_metadata_queries(engine)) {
    probes.push_back({.set = std::string(probe.set.view()),
                      .navigation = std::string(probe.navigation.view()),
                      .collection = probe.collection,
                      .navigable = probe.navigable,
                      .expandable = probe.expandable,
                      .filterable = probe.filterable,
                      .sortable = probe.sortable,
                      .top_supported = probe.top_supported,
                      .skip_supported = probe.skip_supported,
                      .countable = probe.countable});
  }
  return probes;
}

metadata::OpenApiAuth openapi_auth(const config::AuthSection& auth) {
  const AuthHeaders headers = dev_header_names(auth);
  if (std::holds_alternative<BearerToken>(headers)) return {.kind = metadata::OpenApiAuth::Kind::bearer};
  if (const auto* dev = std::get_if<DevHeaders>(&headers)) {
    return {.kind = metadata::OpenApiAuth::Kind::headers, .user_header = dev->user_header,
            .roles_header = dev->roles_header};
  }
  return {};
}

}  // namespace

std::expected<RunningService, std::string> build_running_service(const ServerBuildSettings& server,
                                                                 const PreparedService& prepared,
                                                                 std::span<const OpenedDatabaseSource> databases) {
  const config::Config& config = *server.config;
  const config::ServiceSection& section = prepared.section;

  metadata::ServiceSettings working = prepared.settings;
  take_learned_collations(prepared, working);

  RunningService running;
  running.sources = initial_source_registry(databases);
  running.engine_cell = std::make_shared<EngineCell>();

  if (auto ceilings = config::resolve_script_ceilings(config.scripts.ceilings); !ceilings) {
    return std::unexpected(std::move(ceilings.error()));
  }
  // Virtual sources, scripts and operations are declared here once the server can serve them.
  if (auto refusal = unserved_definition_declaration(prepared.loaded.definitions)) {
    return std::unexpected(std::move(*refusal));
  }

  const std::optional<std::string>& default_locale = config.i18n.default_language;
  const metadata::ServiceSettings main =
      default_locale ? localised_settings(server.messages, working, *default_locale) : working;
  const metadata::ModelBuildHooks hooks = model_hooks(prepared, working);
  auto model = assemble_service_model(prepared.definitions, main, hooks);
  if (!model) return std::unexpected(std::move(model.error()));
  if (auto related = check_relations(prepared, main, hooks, *model); !related) {
    return std::unexpected(std::move(related.error()));
  }
  if (auto refusal = unenforceable_refusal(*model)) return std::unexpected(std::move(*refusal));
  if (auto checked = check_write_concurrency(prepared, model->catalog); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  log_model_warnings(prepared, *model);

  auto resolved = resolve_engine_settings(section, prepared.public_url, config.limits);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  running.settings = std::move(resolved->settings);
  running.entity_sets = published_entity_set_names(model->catalog.sets());
  running.locales = map_keys(config.i18n.messages);

  // Change tracking settings, the Kelvo front end, rule enforcement and the script engine handle
  // join the build here once they are built.
  if (auto refusal = unserved_section_declaration(section)) return std::unexpected(std::move(*refusal));

  running.reads = std::make_shared<BackendReads>();
  std::shared_ptr<observe::ShapeTable> plan_shapes;
  if (config.observe.plan_shapes == config::Switch::on) {
    plan_shapes = std::make_shared<observe::ShapeTable>(config.observe.max_plan_shapes);
  }
  auto engine = build_engine(prepared, running.settings, server.default_collation, *model, running.reads,
                             std::move(plan_shapes));
  if (!engine) return std::unexpected(std::move(engine.error()));
  running.engine = std::move(*engine);

  auto published = metadata::build_metadata_service(
      *model, {.service_url = running.settings.base_url,
               .expand_depth = running.settings.limits.max_expand_depth,
               .engine = running.engine,
               .navigation_probes = navigation_probes(*running.engine)});
  if (!published) return std::unexpected(std::move(published.error().message));
  metadata::render_openapi_document(*published, openapi_auth(config.auth));
  for (const std::string& locale : running.locales) {
    if (default_locale && locale == *default_locale) continue;
    auto variant = assemble_service_model(prepared.definitions, localised_settings(server.messages, working, locale),
                                          hooks);
    if (!variant) return std::unexpected(std::move(variant.error()));
    if (auto rendered = metadata::render_service_documents(*published, locale, *variant, {}); !rendered) {
      return std::unexpected(std::move(rendered.error().message));
    }
  }
  published->has_openapi = section.openapi;
  running.metadata = std::make_shared<const metadata::MetadataService>(std::move(*published));

  running.definition_files = prepared.loaded.files.size();
  running.metadata_diagnostics = model->diagnostics.size();
  running.rules_not_enforced = model->client_diagnostics.size();
  running.model = std::move(*model);
  running.engine_cell->fill(running.engine);
  return running;
}

}  // namespace vorel::server::service_build
