#pragma once
// How a definition forms its entity set's ETag, from `etag` or the older `etagFields`.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

struct EtagSetting {
  enum class Kind : std::uint8_t { columns, native, sql, unset, none };
  Kind kind = Kind::unset;
  std::vector<ir::SharedText> columns;  // columns: trimmed, in written order, never empty
  std::string sql;                      // sql: as written
  friend bool operator==(const EtagSetting&, const EtagSetting&) = default;
};

/// Reads a definition's ETag setting; the error is the message without any prefix, such as
/// "etag: columns names no property". A value that is not an object is `unset`.
[[nodiscard]] std::expected<EtagSetting, std::string> parse_etag_setting(const platform::Json& definition);

}  // namespace vorel::metadata
