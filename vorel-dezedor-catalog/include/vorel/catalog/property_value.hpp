#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <vorel/catalog/error.hpp>
#include <vorel/catalog/fwd.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::catalog {

/// What a temporal column keeps: fractional-second digits (0 to 9) and a year range.
struct TemporalLimits {
  std::optional<std::uint32_t> fractional_digits;
  std::optional<std::pair<std::int32_t, std::int32_t>> years;
};

/// Converts a JSON value under an Edm type. JSON null is the null value whatever the type;
/// `name` only appears in the messages of encoded keys and oversized decimals.
[[nodiscard]] Result<ir::Value> property_value_from_json(std::optional<std::string_view> name, const EdmType& type,
                                                         const platform::Json& json);

/// Returns why a value does not fit its property's decimal facets or temporal limits; never rounds.
[[nodiscard]] std::optional<std::string> check_property_facets(std::string_view name, const EdmType& type,
                                                               const TemporalLimits* limits, const ir::Value& value);

/// Writes a value as JSON: keys through their codec, special doubles as text, ISO texts for
/// temporal values. Rows take their member names from an object `hint`. Nothing when the
/// value has no JSON form.
[[nodiscard]] std::optional<platform::Json> catalog_value_to_json(const ir::Value& value, const OperationType* hint,
                                                                  const Codec* codec);

/// Returns the text of a value inside messages (10:15:30.500, 2024-05-01T10:00:00+02:00, 'text').
[[nodiscard]] std::string value_message_text(const ir::Value& value);

/// Returns "(Precision 10, Scale 2)", with "variable" for an absent facet.
[[nodiscard]] std::string precision_scale_text(std::optional<std::uint8_t> precision, std::optional<std::uint8_t> scale);

/// Returns the ISO 8601 text of a duration: PT0S, P1DT1H1M1.5S, -PT30S.
[[nodiscard]] std::string duration_text(const ir::Duration& duration);

}  // namespace vorel::catalog
