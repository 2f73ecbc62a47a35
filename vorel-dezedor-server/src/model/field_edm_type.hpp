#pragma once
// The Edm type a definition field is published with, from its `type` and `edmType`.
#include <optional>
#include <string_view>

#include <vorel/platform/json.hpp>

namespace vorel::server::model {

/// Returns the Edm type name of a field: `edmType` Guid, Binary or Duration (with or without
/// "Edm.") wins; otherwise the `type` decides, an absent or unknown one giving "Edm.String".
[[nodiscard]] std::string_view field_edm_type(std::optional<std::string_view> type,
                                              std::optional<std::string_view> edm_type);

/// Returns the Edm type name of a field object, reading its `type` and `edmType` when they are text.
[[nodiscard]] std::string_view field_object_edm_type(const platform::Json& field);

}  // namespace vorel::server::model
