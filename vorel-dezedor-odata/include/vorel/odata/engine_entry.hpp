#pragma once
#include <cstddef>
#include <string_view>

#include <vorel/odata/engine_request.hpp>

namespace vorel::odata {

class ODataEngine;

/// A 200 body is pre-read until more than this many bytes are held.
inline constexpr std::size_t pre_read_bound = 262143;

/// Answers one request with a buffered response; failures are error replies.
[[nodiscard]] EngineResponse handle(const ODataEngine& engine, const EngineRequest& request);
/// Answers one request as a read whose body streams; failures are error replies.
[[nodiscard]] StreamedResponse handle_read_only(const ODataEngine& engine, const EngineRequest& request);
/// The read road: declined tracking, the request context, then the resource router.
[[nodiscard]] ReadOutcome read_request(const ODataEngine& engine, const EngineRequest& request);
/// The write road; writes are not served yet and answer 501.
[[nodiscard]] EngineResponse write_request(const ODataEngine& engine, const EngineRequest& request);
/// Turns an outcome into a response: an error becomes its reply, a 200 body is pre-read.
[[nodiscard]] StreamedResponse settle_read_outcome(const EngineRequest& request, ReadOutcome outcome);
/// Drains a streamed body into one buffer; an error item becomes the error reply.
[[nodiscard]] EngineResponse collect_response_body(StreamedResponse response, const EngineRequest& request);
/// Returns a streamed response that carries the error reply.
[[nodiscard]] StreamedResponse error_stream(const EngineRequest& request, ODataError error);

/// Answers one read whose request context is settled: operations, $all, or the read executor.
[[nodiscard]] ReadOutcome route_resource(const ODataEngine& engine, const EngineRequest& request);

/// Routes a nested GET of `target` for the outer request and collects its body; 401 and 403
/// become (status, empty body).
struct NestedAnswer {
  std::uint16_t status = 200;
  std::string body;
};
[[nodiscard]] Result<NestedAnswer> route_resource_nested(const ODataEngine& engine, const EngineRequest& outer,
                                                         std::string target);

/// Serves GET $all: the entities of every addressable set, in catalog order.
[[nodiscard]] ReadOutcome serve_all(const ODataEngine& engine, const EngineRequest& request, std::string_view query);

}  // namespace vorel::odata
