#pragma once
// The answer to a request that the HTTP server refuses before the pipeline sees it (a malformed
// or oversized head, or one that took too long), and the identifiers of the health listener's
// refusals.
#include <optional>
#include <string_view>

#include <vorel/platform/http/message.hpp>

namespace vorel::server {

/// Gives a refusal whose status is set the JSON error body of that status and a request id and
/// an operation id, like every other answer of the service listener; throws when no random
/// bytes can be had for the operation id.
void write_layer_refusal(platform::http::Response& response);

/// Sets `x-request-id` (the caller's value when usable, else a counter value) and a new
/// `x-vorel-operation-id` on a refusal; throws when no random bytes can be had.
void add_refusal_ids(platform::http::Response& response, std::optional<std::string_view> caller_request_id);

}  // namespace vorel::server
