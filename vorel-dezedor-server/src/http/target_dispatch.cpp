#include "http/target_dispatch.hpp"

#include <fmt/format.h>
#include <vorel/odata/error_reply.hpp>
#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/log.hpp>

#include "http/authenticator.hpp"
#include "http/blocking_job.hpp"
#include "http/read_stream.hpp"
#include "http/apply_reply.hpp"

namespace vorel::server {
namespace http = platform::http;
namespace asio = boost::asio;
using odata::EngineMethod;
using odata::EngineRequest;
using odata::EngineResponse;
using odata::error_reply;
namespace {

constexpr std::string_view log_target = "vorel_dezedor_server::http";

enum class Target : std::uint8_t { document, keyless_source, batch, resource };

Target target_of(const ServiceEngine& engine, std::string_view normalized) {
  if (normalized.empty() || platform::equals_ignoring_ascii_case(normalized, "$metadata") ||
      normalized == "openapi.json") {
    return Target::document;
  }
  if (normalized == "$batch") return Target::batch;
  const std::string_view first = normalized.substr(0, normalized.find_first_of("(/?"));
  if (engine.is_keyless_source(first)) return Target::keyless_source;
  return Target::resource;
}

EngineResponse method_not_allowed(std::string message, std::string_view allow) {
  EngineResponse reply = error_reply(405, "MethodNotAllowed", message);
  reply.headers.emplace_back("Allow", allow);
  return reply;
}

using EngineCall = EngineResponse (ServiceEngine::*)(EngineRequest&) const;

// Runs one engine call on the request pool and applies its reply.
asio::awaitable<void> run_on_pool(http::Response& response, AdmittedRequest admitted, EngineCall call,
                                  const platform::TaskLocals& locals) {
  auto job = [loaded = std::move(admitted.loaded), request = std::move(admitted.engine_request), call]() mutable {
    return ((*loaded->engine).*call)(request);
  };
  auto outcome = co_await run_blocking_scoped(locals, std::move(job));
  if (outcome) {
    apply_engine_response(response, std::move(*outcome));
  } else {
    apply_engine_response(response, task_failure_reply(outcome.error().kind == BlockingJobErrorKind::failed,
                                                       outcome.error().message));
  }
  admitted.permit.release();
}

}  // namespace

EngineResponse options_reply(std::string_view methods) {
  EngineResponse reply;
  reply.status = 204;
  reply.headers.emplace_back("Allow", fmt::format("{}, OPTIONS", methods));
  reply.headers.emplace_back("OData-Version", "4.01");
  return reply;
}

EngineResponse task_failure_reply(bool failed, std::string_view error) {
  if (failed && platform::log_enabled(log_target, platform::LogLevel::error)) {
    platform::log_event(log_target, platform::LogLevel::error, "a request task failed", {{"error", std::string(error)}});
  }
  return error_reply(500, "InternalError", "the request failed");
}

asio::awaitable<bool> dispatch_target(const Serving& serving, http::Response& response, AdmittedRequest admitted,
                                      const platform::TaskLocals& locals) {
  const Target target = target_of(*admitted.loaded->engine, admitted.normalized_rest);
  if (admitted.is_options) {
    switch (target) {
      case Target::document:
      case Target::keyless_source:
        apply_engine_response(response, options_reply("GET"));
        co_return false;
      case Target::batch:
        apply_engine_response(response, options_reply("POST"));
        co_return false;
      case Target::resource:
        co_await run_on_pool(response, std::move(admitted), &ServiceEngine::probe, locals);
        co_return false;
    }
  }
  const bool is_read = admitted.engine_request.method == EngineMethod::get;
  switch (target) {
    case Target::document:
      if (!is_read) {
        const std::string named = admitted.normalized_rest.empty() ? "the service document" : admitted.normalized_rest;
        apply_engine_response(response, method_not_allowed(fmt::format("{} is read-only", named), "GET, OPTIONS"));
        co_return false;
      }
      if (serving.http.route_flags.metadata_not_public && admitted.anonymous) {
        EngineResponse reply = error_reply(401, "Unauthorized", "sign in to read the description of this service");
        if (auto challenge = serving.http.authenticator->challenge()) reply.headers.emplace_back("WWW-Authenticate", *challenge);
        apply_engine_response(response, std::move(reply));
        co_return false;
      }
      co_await run_on_pool(response, std::move(admitted), &ServiceEngine::serve_service_root, locals);
      co_return false;
    case Target::keyless_source:
      if (!is_read) {
        apply_engine_response(response, method_not_allowed(fmt::format("{} is read-only", admitted.normalized_rest), "GET, OPTIONS"));
        co_return false;
      }
      co_await run_on_pool(response, std::move(admitted), &ServiceEngine::serve_service_root, locals);
      co_return false;
    case Target::batch: {
      if (admitted.engine_request.method != EngineMethod::post) {
        apply_engine_response(response, method_not_allowed("$batch takes POST", "POST, OPTIONS"));
        co_return false;
      }
      const std::string content_type = platform::ascii_lower(admitted.content_type.value_or(""));
      if (content_type.starts_with("multipart/")) {
        apply_engine_response(response, error_reply(501, "NotImplemented",
                                                    "multipart batches are not served; send a JSON batch (application/json)"));
        co_return false;
      }
      if (!content_type.starts_with("application/json")) {
        apply_engine_response(response, error_reply(415, "UnsupportedMediaType", "a batch is application/json"));
        co_return false;
      }
      co_await run_on_pool(response, std::move(admitted), &ServiceEngine::handle_batch, locals);
      co_return false;
    }
    case Target::resource:
      break;
  }
  if (!is_read) {
    co_await run_on_pool(response, std::move(admitted), &ServiceEngine::handle, locals);
    co_return false;
  }
  const ServiceEntry& service = serving.services[admitted.service_index];
  const config::ConfigDuration& timeout = service.limits.engine.statement_timeout;
  StreamSettings settings{
      .send_timeout = std::chrono::seconds(timeout.seconds) + std::chrono::nanoseconds(timeout.nanoseconds),
      .service_name = service.name,
      .metrics = serving.telemetry.server_metrics,
  };
  co_return co_await start_streamed_read(response, std::move(admitted.loaded), std::move(admitted.engine_request),
                                         std::move(admitted.permit), locals, std::move(settings));
}

}  // namespace vorel::server
