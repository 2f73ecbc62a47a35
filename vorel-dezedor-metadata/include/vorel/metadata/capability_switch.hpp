#pragma once
// Definition attributes that switch an entity set's capability off (`insertable`, `filterable`,
// `selectSupport`, ...).
#include <string_view>

#include <vorel/metadata/model_diagnostic.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Returns true when the definition switches the capability `key` off: the boolean false or the
/// text "false". Any value but true, "true" or false/"false" leaves it on and appends a
/// NotEnforced diagnostic for the set.
[[nodiscard]] bool set_capability_switch_off(const platform::Json& definition, std::string_view set_name,
                                             std::string_view key, DiagnosticList& diagnostics);

}  // namespace vorel::metadata
