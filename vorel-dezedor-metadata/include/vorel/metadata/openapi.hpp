#pragma once
// The OpenAPI 3.1 document of a service, built from the service's own CSDL JSON alone: whatever
// the CSDL JSON says is what the document describes.
#include <cstdint>
#include <string>
#include <string_view>

namespace vorel::platform {
class Json;
}  // namespace vorel::platform

namespace vorel::metadata {

/// How the OpenAPI document describes signing in.
struct OpenApiAuth {
  enum class Kind : std::uint8_t { none, bearer, headers };
  Kind kind = Kind::none;
  std::string user_header;   // headers only
  std::string roles_header;  // headers only
  friend bool operator==(const OpenApiAuth&, const OpenApiAuth&) = default;
};

/// Returns the OpenAPI document of a parsed CSDL JSON document whose objects hold their members
/// in ascending byte order of the names; never fails on a document `write_csdl_json` wrote.
[[nodiscard]] platform::Json build_openapi(const platform::Json& csdl, std::string_view service_url,
                                           const OpenApiAuth& auth);

/// Returns the compact text (members in key order) of the OpenAPI document of a CSDL JSON text
/// this service wrote; a text that does not parse is a broken invariant and ends the process.
[[nodiscard]] std::string openapi_from_csdl_json(std::string_view csdl_json, std::string_view service_url,
                                                 const OpenApiAuth& auth);

}  // namespace vorel::metadata
