#pragma once
// A field's `validators`: the validation terms its property is published with, and a report of
// every validator the server does not enforce.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/metadata/build_context.hpp>
#include <vorel/metadata/csdl.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// The two annotation lists of a property: standard terms first, then the own vocabulary's.
struct PropertyAnnotations {
  std::vector<CsdlAnnotation> standard;
  std::vector<CsdlAnnotation> own;
};

/// What the property builder has decided about the field before its validators are read.
struct ValidatedProperty {
  std::string_view source;
  std::string_view field;
  std::string_view edm_type;  // "Edm.Int32"
  bool nullable = true;
  bool has_value_map = false;
};

/// Publishes the terms of a field's validators in list order and reports those the server does
/// not enforce; a "floatPrecision" validator may replace `scale`.
void publish_validators(const platform::Json& field, const ValidatedProperty& property,
                        std::optional<std::uint32_t>& scale, PropertyAnnotations& annotations, BuildContext& context);

/// Appends an unenforced validator, typed "(no type)" when the validator names none.
void record_unenforced_validator(BuildContext& context, std::string_view source, std::string_view field,
                                 std::optional<std::string_view> type, std::string reason);

/// Returns the term with a nested `VorelData.ErrorMessage` when the validator has a text
/// `errorMessage`, and remembers the message for the source.
[[nodiscard]] CsdlAnnotation with_error_message(const platform::Json& validator, std::string_view source,
                                                std::string_view field, CsdlAnnotation term, BuildContext& context);

}  // namespace vorel::metadata
