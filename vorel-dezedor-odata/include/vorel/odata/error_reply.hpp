#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <vorel/odata/engine_request.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::odata {

inline constexpr std::string_view json_minimal_content_type = "application/json;odata.metadata=minimal";

/// Returns the OData-Version of an answer from the request's OData-MaxVersion: "4.0" only for a
/// client that asks for 4.0, else "4.01".
[[nodiscard]] std::string_view response_odata_version(std::optional<std::string_view> max_version) noexcept;

/// Writes the error reply `{"error":{...}}` with its status and headers.
[[nodiscard]] EngineResponse error_response(const EngineRequest& request, ODataError error);

/// Reads an error reply back into an error; never fails (an unreadable body gives "the call failed").
[[nodiscard]] ODataError parse_error_body(const EngineResponse& response);

/// Appends `text` as a JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace vorel::odata
