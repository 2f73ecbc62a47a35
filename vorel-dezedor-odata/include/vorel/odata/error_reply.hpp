#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/odata/engine_request.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::odata {

inline constexpr std::string_view json_minimal_content_type = "application/json;odata.metadata=minimal";

/// Writes the error reply `{"error":{...}}` with its status and headers.
[[nodiscard]] EngineResponse error_response(const EngineRequest& request, ODataError error);

/// Writes the error reply of a refusal made before the engine runs: `{"error":{"code","message"}}`
/// with the JSON content type and `OData-Version` 4.01; callers may append further headers.
[[nodiscard]] EngineResponse error_reply(std::uint16_t status, std::string_view code, std::string_view message);

/// Reads an error reply back into an error; never fails (an unreadable body gives "the call failed").
[[nodiscard]] ODataError parse_error_body(const EngineResponse& response);

/// Appends `text` as a JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace vorel::odata
