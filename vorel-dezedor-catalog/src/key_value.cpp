#include <vorel/catalog/key_value.hpp>

#include <fmt/format.h>

#include <vorel/catalog/codec.hpp>

namespace vorel::catalog {

Result<ir::Value> decode_key_value(std::optional<std::string_view> name, const Codec& codec, std::string_view text) {
  auto value = codec.parse_key(text);
  if (value) return std::move(*value);
  const std::string reason = value.error().text();
  return std::unexpected(Error{ErrorCode::invalid_value, name ? fmt::format("`{}` ({}): {}", *name, codec.type_name(), reason)
                                                              : fmt::format("{} value: {}", codec.type_name(), reason)});
}

}  // namespace vorel::catalog
