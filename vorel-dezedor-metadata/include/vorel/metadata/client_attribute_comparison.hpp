#pragma once
// What a definition says beyond what its published CSDL already implies, published as terms of
// the own vocabulary so the schema carries the whole client definition.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/csdl.hpp>
#include <vorel/metadata/definition_set.hpp>
#include <vorel/metadata/model_build_hooks.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Returns a copy of the client definition prepared for comparison: the regexp validators whose
/// patterns the property build refused are removed, and so is a `validators` left empty.
[[nodiscard]] std::optional<platform::Json> definition_for_comparison(const DefinitionSet& definitions,
                                                                      std::span<const RejectedPattern> patterns,
                                                                      std::string_view id);

/// Compares a definition's attributes with those its description implies and returns the
/// annotations of the differences, keys in byte order; attributes without a term of their own go
/// last, together, under VorelData.Attributes. Server-side attributes are never published.
[[nodiscard]] std::vector<CsdlAnnotation> publish_client_attributes(std::string_view id, AttributeLevel level,
                                                                    const platform::JsonObject& definition,
                                                                    const platform::JsonObject& described,
                                                                    std::span<const std::string_view> skip);

}  // namespace vorel::metadata
