#include "build/rule_stage.hpp"

#include <fmt/format.h>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/client_behaviour.hpp>
#include <vorel/metadata/csdl_json.hpp>
#include <vorel/metadata/model_build.hpp>
#include <vorel/metadata/model_build_hooks.hpp>

namespace vorel::metadata {

std::vector<RuleCompileError> compile_declared_rules(const ServiceSettings& settings) {
  std::vector<RuleCompileError> errors;
  for (const DeclaredRule& rule : settings.rule_entries) {
    errors.push_back({.message = "rules are not available yet in this server; remove the service's `rules` setting "
                                 "to serve it without them",
                      .entity = ir::SharedText(rule.entity),
                      .rule_id = ir::SharedText(rule.id),
                      .kind = rule.kind});
  }
  return errors;
}

std::vector<ClientDiagnostic> derive_client_behaviour(const CsdlDocument& document, const BuildContext& context,
                                                      const ModelBuildHooks& hooks) {
  if (!hooks.build_rule_model || !hooks.publish_client_behaviour) return {};
  const rules::RuleModel model = hooks.build_rule_model(write_csdl_json(document), document.schema);
  ClientBehaviour behaviour =
      hooks.publish_client_behaviour(context.published_definitions, model, context.settings.context_names);
  return std::move(behaviour.diagnostics);
}

std::string display_rule_compile_error(const RuleCompileError& error) {
  return fmt::format("rule `{}` ({}) of `{}`: {}", error.rule_id.view(), error.kind, error.entity.view(),
                     error.message);
}

}  // namespace vorel::metadata
