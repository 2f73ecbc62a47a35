#pragma once
// The OData-Version and OData-MaxVersion negotiation of a service request.
#include <cstddef>
#include <optional>
#include <string_view>

#include "response/reply.hpp"

namespace vorel::server {

/// The version headers of a request: how many `OData-Version` values it carries, and the first
/// value of each header when it reads as header text.
struct VersionHeaders {
  std::size_t version_count = 0;
  std::optional<std::string_view> version;
  std::optional<std::string_view> max_version;
};

/// Returns nothing when the request may go on, else the 400 "UnsupportedVersion" reply. `strict`
/// holds for methods that carry a body (POST, PUT, PATCH).
[[nodiscard]] std::optional<Reply> check_odata_version(const VersionHeaders& headers, bool strict);

}  // namespace vorel::server
