#pragma once
// The model build: one service's definitions and settings in, its entity model out.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/csdl.hpp>

namespace vorel::metadata {

struct ModelBuildHooks;

/// One service rule that does not compile; it refuses the model.
struct RuleCompileError {
  std::string message;
  ir::SharedText entity;
  ir::SharedText rule_id;
  std::string kind;  // the rule kind's name
  friend bool operator==(const RuleCompileError&, const RuleCompileError&) = default;
};

/// Returns "rule `<id>` (<kind>) of `<entity>`: <message>".
[[nodiscard]] std::string display_rule_compile_error(const RuleCompileError& error);

/// A service's built entity model.
struct ServiceModel {
  catalog::ServiceCatalog catalog;
  CsdlDocument document;
  CsdlDocument own_vocabulary;
  DiagnosticList diagnostics;  // sorted, each once
  std::vector<RuleCompileError> rule_compile_errors;
  std::vector<UnenforcedValidator> unenforced_validators;
  std::vector<DroppedNavigation> dropped_navigations;
};

/// Builds the model; no definition content makes it fail. `focus` names the (data source,
/// field) of a dropped navigation to rebuild with; an ordinary build passes none.
[[nodiscard]] ServiceModel build_model_pipeline(std::span<const platform::Json> definitions,
                                                const ServiceSettings& settings,
                                                std::optional<std::pair<std::string, std::string>> focus,
                                                const ModelBuildHooks& hooks);

/// Builds the model without a focus; gives the rule compile errors instead when there are any.
[[nodiscard]] std::expected<ServiceModel, std::vector<RuleCompileError>> build_service(
    std::span<const platform::Json> definitions, const ServiceSettings& settings, const ModelBuildHooks& hooks);

}  // namespace vorel::metadata
