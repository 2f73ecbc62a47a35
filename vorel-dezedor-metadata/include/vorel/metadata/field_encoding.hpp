#pragma once
// Which key encoding a definition field declares in `encoding`.
#include <optional>
#include <string_view>

#include <vorel/catalog/codec.hpp>
#include <vorel/metadata/error.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Returns the codec a field's `encoding` declares, nothing when it declares none (a "uint128"
/// field always has one, decimal by default), or why the declaration does not fit the field.
/// `edm_type` is the field's Edm type name; `encoding` is null when the field has no member.
[[nodiscard]] Result<std::optional<catalog::Codec>> parse_field_encoding(std::optional<std::string_view> type,
                                                                         std::string_view edm_type,
                                                                         const platform::Json* encoding);

}  // namespace vorel::metadata
