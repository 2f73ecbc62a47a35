#pragma once
// The server-rule model of a service, read back from its published CSDL JSON so that rule
// conditions resolve against exactly the names clients see.
#include <optional>
#include <string_view>

#include <vorel/metadata/csdl.hpp>
#include <vorel/platform/json.hpp>
#include <vorel/rules/rule_model.hpp>

namespace vorel::metadata {

/// Builds the model from the CSDL JSON text and the schema it was written from. Never fails:
/// what it cannot read (an unparsable text included) is left out of the model.
[[nodiscard]] rules::RuleModel build_rule_model(std::string_view csdl_json, const CsdlSchema& schema);

/// Returns the value of an own-vocabulary annotation of the object, under the alias form first
/// ("@VorelData.Term"), then the namespace form ("@Vorel.Data.V1.Term").
[[nodiscard]] const platform::Json* find_vocab_annotation(const platform::Json& object, std::string_view term);

/// Returns the dependent property of the first referential constraint of navigation `navigation`
/// of entity type `entity` in the schema, else `fallback`.
[[nodiscard]] std::optional<std::string> constraint_property_of(const CsdlSchema& schema, std::string_view entity,
                                                                std::string_view navigation,
                                                                std::optional<std::string_view> fallback);

}  // namespace vorel::metadata
