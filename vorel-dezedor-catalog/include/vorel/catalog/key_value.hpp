#pragma once
#include <optional>
#include <string_view>

#include <vorel/catalog/error.hpp>
#include <vorel/catalog/fwd.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::catalog {

/// Reads the text of an encoded key; the message names the property (or the codec's type alone).
[[nodiscard]] Result<ir::Value> decode_key_value(std::optional<std::string_view> name, const Codec& codec,
                                                 std::string_view text);

}  // namespace vorel::catalog
