#pragma once
// The finished entity model of one service: the model build over its definitions, a refusal
// when its rules do not compile, and a refusal when two generated types share a name.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vorel/metadata/model_build.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {
struct ModelBuildHooks;
}  // namespace vorel::metadata

namespace vorel::server::service_build {

/// Returns "<n> rule(s) do not compile" followed, per error, by a line "  rule `<id>` (<kind>) of
/// `<entity>`: <message>".
[[nodiscard]] std::string rule_compile_errors_text(std::span<const metadata::RuleCompileError> errors);

/// Returns the first type name of the schema (entity types, then complex types, then type
/// definitions) that an earlier one already bears.
[[nodiscard]] std::optional<std::string> repeated_type_name(const metadata::CsdlSchema& schema);

/// Builds the service's model from its definitions and its working settings (only read); refuses
/// with "server rules do not compile: ..." or "the service type `<name>` is declared more than
/// once; ...".
[[nodiscard]] std::expected<metadata::ServiceModel, std::string> assemble_service_model(
    std::span<const platform::Json> definitions, const metadata::ServiceSettings& settings,
    const metadata::ModelBuildHooks& hooks);

}  // namespace vorel::server::service_build
