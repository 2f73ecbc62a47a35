#pragma once
// Turns a built reply into the HTTP response; used by the HTTP layer only.
#include <vorel/platform/http/message.hpp>

#include "response/reply.hpp"

namespace vorel::server {

/// Sets the status (500 when outside 100 to 999), appends the reply's headers (a value that is not
/// header text is left out) and writes its body.
void apply_engine_response(platform::http::Response& response, Reply reply);

}  // namespace vorel::server
