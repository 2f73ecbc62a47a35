#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

#include <vorel/odata/engine_request.hpp>

namespace vorel::odata {

/// The version headers of a request: how many `OData-Version` values it carries, and the first
/// value of each header when it reads as header text.
struct VersionHeaders {
  std::size_t version_count = 0;
  std::optional<std::string_view> version;
  std::optional<std::string_view> max_version;
};

/// Returns nothing when the request may go on, else the 400 "UnsupportedVersion" reply. `strict`
/// holds for methods that carry a body (POST, PUT, PATCH).
[[nodiscard]] std::optional<EngineResponse> check_odata_version(const VersionHeaders& headers, bool strict);

/// Returns the OData-Version of an answer from the request's OData-MaxVersion: "4.0" only for a
/// client that asks for 4.0, else "4.01".
[[nodiscard]] std::string_view response_odata_version(std::optional<std::string_view> max_version) noexcept;

}  // namespace vorel::odata
