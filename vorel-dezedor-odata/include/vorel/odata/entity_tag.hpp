#pragma once
// Weak entity tags made from a set's tag columns, the reading of If-None-Match and If-Match
// values, and the conditional GET.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/value.hpp>
#include <vorel/odata/engine_request.hpp>

namespace vorel::odata {

/// Appends the tag part of one value: "!" for null, escaped text otherwise.
void write_etag_part(std::string& out, const ir::Value& value);
/// Appends the weak tag W/"p1~p2~..." of the values, in tag-column order.
void write_entity_tag(std::string& out, std::span<const ir::Value* const> values);
/// Returns the weak tag of the values.
[[nodiscard]] std::string entity_tag_text(std::span<const ir::Value> values);

/// A parsed If-None-Match or If-Match value.
struct EntityTags {
  enum class Kind : std::uint8_t { any, list, invalid };
  Kind kind = Kind::invalid;
  std::vector<std::string> tags;  // the opaque texts, without W/ and quotes
};

/// Reads a header value: "*", or a comma-separated list of (weak or strong) quoted tags.
[[nodiscard]] EntityTags parse_entity_tags(std::string_view value);

/// Returns the 304 answer that replaces a 200 read response whose ETag the request's
/// If-None-Match matches, else nothing.
[[nodiscard]] std::optional<EngineResponse> apply_if_none_match(const EngineRequest& request, std::uint16_t status,
                                                                const ResponseHeaders& headers);

}  // namespace vorel::odata
