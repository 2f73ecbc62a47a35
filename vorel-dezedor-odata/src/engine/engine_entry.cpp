#include <vorel/odata/engine_entry.hpp>

#include <vorel/odata/engine.hpp>
#include <vorel/odata/error_reply.hpp>
#include <vorel/odata/request_parse.hpp>

namespace vorel::odata {
namespace {

// Reads a rewritten /$query request and points a JSON body's error at its member.
[[nodiscard]] ReadOutcome read_rewritten(const ODataEngine& engine, const RewrittenRequest& rewritten) {
  auto outcome = read_request(engine, rewritten.request);
  if (!outcome && rewritten.origin) return std::unexpected(locate_query_body_error(*rewritten.origin, std::move(outcome.error())));
  return outcome;
}

}  // namespace

StreamedResponse error_stream(const EngineRequest& request, ODataError error) {
  EngineResponse reply = error_response(request, std::move(error));
  std::vector<std::string> body;
  body.push_back(std::move(reply.body));
  return StreamedResponse{.headers = std::move(reply.headers), .body = chunks_body(std::move(body)), .status = reply.status};
}

EngineResponse handle(const ODataEngine& engine, const EngineRequest& request) {
  auto parsed = parse_request(engine, request);
  if (auto* error = std::get_if<ODataError>(&parsed)) return error_response(request, std::move(*error));
  if (std::holds_alternative<UnchangedRequest>(parsed)) {
    if (request.method != EngineMethod::get) return write_request(engine, request);
    return collect_response_body(handle_read_only(engine, request), request);
  }
  const auto& rewritten = std::get<RewrittenRequest>(parsed);
  return collect_response_body(settle_read_outcome(rewritten.request, read_rewritten(engine, rewritten)),
                               rewritten.request);
}

StreamedResponse handle_read_only(const ODataEngine& engine, const EngineRequest& request) {
  auto parsed = parse_request(engine, request);
  if (auto* error = std::get_if<ODataError>(&parsed)) return error_stream(request, std::move(*error));
  if (std::holds_alternative<UnchangedRequest>(parsed)) return settle_read_outcome(request, read_request(engine, request));
  const auto& rewritten = std::get<RewrittenRequest>(parsed);
  return settle_read_outcome(rewritten.request, read_rewritten(engine, rewritten));
}

EngineResponse write_request(const ODataEngine& /*engine*/, const EngineRequest& request) {
  return error_response(request, not_implemented(std::string(method_name(request.method)) +
                                                 " requests are not served yet: this service answers reads only"));
}

StreamedResponse settle_read_outcome(const EngineRequest& request, ReadOutcome outcome) {
  if (!outcome) return error_stream(request, std::move(outcome.error()));
  StreamedResponse response = std::move(*outcome);
  if (response.status != 200 || !response.body) return response;
  std::vector<std::string> held;
  std::size_t held_bytes = 0;
  while (held_bytes <= pre_read_bound) {
    auto item = response.body->next();
    if (!item) break;
    if (auto* error = std::get_if<ODataError>(&*item)) return error_stream(request, std::move(*error));
    auto& chunk = std::get<std::string>(*item);
    held_bytes += chunk.size();
    held.push_back(std::move(chunk));
  }
  response.body = chained_body(std::move(held), std::move(response.body));
  return response;
}

EngineResponse collect_response_body(StreamedResponse response, const EngineRequest& request) {
  EngineResponse collected{.headers = std::move(response.headers), .status = response.status};
  while (response.body) {
    auto item = response.body->next();
    if (!item) break;
    if (auto* error = std::get_if<ODataError>(&*item)) return error_response(request, std::move(*error));
    collected.body += std::get<std::string>(*item);
  }
  return collected;
}

}  // namespace vorel::odata
