#include "service_build/model_assembly.hpp"

#include <set>

#include <fmt/format.h>
#include <vorel/metadata/model_build_hooks.hpp>

namespace vorel::server::service_build {

std::string rule_compile_errors_text(std::span<const metadata::RuleCompileError> errors) {
  std::string text = fmt::format("{} rule(s) do not compile", errors.size());
  for (const metadata::RuleCompileError& error : errors) {
    text += "\n  ";
    text += metadata::display_rule_compile_error(error);
  }
  return text;
}

std::optional<std::string> repeated_type_name(const metadata::CsdlSchema& schema) {
  std::set<std::string_view> seen;
  for (const auto& type : schema.entity_types) {
    if (!seen.insert(type.name).second) return type.name;
  }
  for (const auto& type : schema.complex_types) {
    if (!seen.insert(type.name).second) return type.name;
  }
  for (const auto& type : schema.type_definitions) {
    if (!seen.insert(type.name).second) return type.name;
  }
  return std::nullopt;
}

// No backend of this server supplies definitions of its own, so the model is always built from
// the service's definitions alone.
std::expected<metadata::ServiceModel, std::string> assemble_service_model(std::span<const platform::Json> definitions,
                                                                          const metadata::ServiceSettings& settings,
                                                                          const metadata::ModelBuildHooks& hooks) {
  auto model = metadata::build_service(definitions, settings, hooks);
  if (!model) {
    return std::unexpected("server rules do not compile: " + rule_compile_errors_text(model.error()));
  }
  if (auto repeated = repeated_type_name(model->document.schema)) {
    return std::unexpected(fmt::format("the service type `{}` is declared more than once; generated operation type "
                                       "names must be distinct from other types and nested paths",
                                       *repeated));
  }
  return std::move(*model);
}

}  // namespace vorel::server::service_build
