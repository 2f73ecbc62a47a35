#include "build/rule_stage.hpp"

#include <fmt/format.h>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/model_build.hpp>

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

std::string display_rule_compile_error(const RuleCompileError& error) {
  return fmt::format("rule `{}` ({}) of `{}`: {}", error.rule_id.view(), error.kind, error.entity.view(),
                     error.message);
}

}  // namespace vorel::metadata
