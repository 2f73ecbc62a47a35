#pragma once
// Turns the engine's buffered answer, or a refusal built like one, into the HTTP response.
#include <vorel/odata/engine_request.hpp>
#include <vorel/platform/http/message.hpp>

namespace vorel::server {

/// Sets the status (500 when outside 100 to 999), appends the answer's headers (a value that is
/// not header text is left out) and writes its body.
void apply_engine_response(platform::http::Response& response, odata::EngineResponse answer);

}  // namespace vorel::server
