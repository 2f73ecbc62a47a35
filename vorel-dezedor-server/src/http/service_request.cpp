// Checks and admission of a service request, in the order in which a refusal ends it.
#include <fmt/format.h>
#include <vorel/odata/error_reply.hpp>
#include <vorel/odata/version_negotiation.hpp>
#include <vorel/platform/utf8_text.hpp>

#include "http/apply_reply.hpp"
#include "http/authenticator.hpp"
#include <vorel/platform/ascii_case.hpp>

#include "http/body_read.hpp"
#include "http/dispatch.hpp"
#include "http/explain_param.hpp"
#include <vorel/odata/explain.hpp>
#include "http/header_text.hpp"
#include "http/target_dispatch.hpp"

namespace vorel::server {
namespace http = platform::http;
namespace asio = boost::asio;
using odata::EngineMethod;
using odata::EngineResponse;
using odata::error_reply;
namespace {

constexpr std::string_view all_methods_allow = "GET, POST, PATCH, PUT, DELETE, OPTIONS";

class RequestHeaderLookup final : public HeaderLookup {
 public:
  explicit RequestHeaderLookup(const http::Headers& headers) : headers_(headers) {}
  std::optional<std::string_view> first(std::string_view name) const override { return headers_.get(name); }

 private:
  const http::Headers& headers_;
};

std::optional<std::string> text_header(const http::Headers& headers, std::string_view name) {
  const auto value = headers.get(name);
  if (!value || !is_header_text(*value)) return std::nullopt;
  return std::string(*value);
}

std::optional<EngineMethod> parse_method(std::string_view method) {
  std::string upper(method);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "GET") return EngineMethod::get;
  if (upper == "POST") return EngineMethod::post;
  if (upper == "PATCH" || upper == "MERGE") return EngineMethod::patch;
  if (upper == "PUT") return EngineMethod::put;
  if (upper == "DELETE") return EngineMethod::delete_;
  return std::nullopt;
}

bool explain_requested(const ExplainSettings& explain, const http::Headers& headers, bool query_flag,
                       const std::optional<odata::Caller>& caller) {
  if (!explain.enabled) return false;
  if (!query_flag && headers.get("x-vorel-explain-request") != std::optional<std::string_view>("1")) return false;
  if (!explain.role) return true;
  return caller && std::ranges::find(caller->roles, *explain.role) != caller->roles.end();
}

odata::VersionHeaders version_headers(const http::Headers& headers) {
  odata::VersionHeaders version;
  for (const auto& field : headers) {
    if (platform::equals_ignoring_ascii_case(field.name, "OData-Version")) ++version.version_count;
  }
  if (auto value = headers.get("OData-Version"); value && is_header_text(*value)) version.version = value;
  if (auto value = headers.get("OData-MaxVersion"); value && is_header_text(*value)) version.max_version = value;
  return version;
}

std::optional<std::string> joined_context(const http::Headers& headers) {
  std::optional<std::string> joined;
  for (const auto& field : headers) {
    if (!platform::equals_ignoring_ascii_case(field.name, "Vorel-Context")) continue;
    if (joined) {
      *joined += ", ";
      *joined += field.value;
    } else {
      joined = field.value;
    }
  }
  return joined;
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

void refuse(http::Response& response, unsigned status, std::string_view code, std::string_view message) {
  apply_engine_response(response, error_reply(status, code, message));
}

std::optional<std::chrono::steady_clock::time_point> deadline_after(std::chrono::nanoseconds duration) {
  const auto now = std::chrono::steady_clock::now();
  if (duration > std::chrono::steady_clock::time_point::max() - now) return std::nullopt;
  return now + duration;
}

// The body's announced length: the connection's, else a valid `Content-Length` (the HTTP/1.1
// parser learns the length only once it starts on the body).
std::optional<std::uint64_t> declared_length(const http::Request& request) {
  if (auto length = request.body.declared_length()) return length;
  const auto text = request.headers.get("Content-Length");
  if (!text || text->empty() || text->size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

asio::awaitable<DispatchResult> serve_service_request(const Serving& serving, http::Request& request, http::Response& response,
                                                      const route::Service& route, const platform::TaskLocals& locals) {
  DispatchResult result;
  const ServiceEntry& service = serving.services[route.index];
  const http::Headers& headers = request.headers;

  // 1. The service's model and engine must be there.
  std::shared_ptr<const BuiltService> loaded = service.loaded();
  if (!loaded || !loaded->engine) {
    EngineResponse reply = error_reply(503, "ConnectionLost", "the service cannot reach its database; try again later");
    reply.headers.emplace_back("Retry-After", fmt::format_int(service_retry_after(serving, service)).str());
    apply_engine_response(response, std::move(reply));
    co_return result;
  }
  // 2. Change watches ("/$changes") branch off here once the application serves them.

  // 3. OData version.
  const std::string_view method = request.method;
  const bool carries_body = method == "POST" || method == "PUT" || method == "PATCH";
  if (auto refusal = odata::check_odata_version(version_headers(headers), carries_body)) {
    apply_engine_response(response, std::move(*refusal));
    co_return result;
  }

  // 4. Authentication.
  odata::EngineRequest engine_request;
  const AuthOutcome outcome = serving.http.authenticator->authenticate(RequestHeaderLookup(headers), nullptr);
  if (const auto* refusal = std::get_if<AuthRefusal>(&outcome)) {
    // The throttled refusal event is recorded here once bearer tokens are checked.
    const std::string_view code = refusal->status == 401 ? "Unauthorized" : refusal->status == 403 ? "Forbidden" : "BadRequest";
    EngineResponse reply = error_reply(refusal->status, code, refusal->message);
    if (refusal->challenge) reply.headers.emplace_back("WWW-Authenticate", *refusal->challenge);
    apply_engine_response(response, std::move(reply));
    co_return result;
  }
  if (const auto* caller = std::get_if<odata::Caller>(&outcome)) {
    engine_request.caller = *caller;
    result.user = caller->user_id;
  }

  // 5 and 6. Query string and explanation.
  const std::string_view target = request.target;
  std::optional<std::string> kept_query;
  bool explain_flag = false;
  if (target.find('?') != std::string_view::npos) {
    StrippedQuery stripped = strip_explain_param(request.query());
    kept_query = std::move(stripped.rest);
    explain_flag = stripped.explain;
  }
  if (explain_requested(serving.http.pipeline.explain, headers, explain_flag, engine_request.caller)) {
    engine_request.explain = std::make_shared<odata::ExplainCollector>();
  }

  // 7. Method.
  const bool is_options = method == "OPTIONS";
  if (method == "GET") {
    engine_request.method = EngineMethod::get;
  } else if (!is_options) {
    const auto kind = parse_method(method);
    if (!kind || *kind == EngineMethod::get) {
      EngineResponse reply = error_reply(405, "MethodNotAllowed", fmt::format("{} is not served", method));
      reply.headers.emplace_back("Allow", all_methods_allow);
      apply_engine_response(response, std::move(reply));
      co_return result;
    }
    engine_request.method = *kind;
  }

  // 8. The engine request.
  engine_request.target = route.rest.empty() ? std::string("/") : route.rest;
  if (kept_query) {
    engine_request.target += '?';
    engine_request.target += *kept_query;
  }
  engine_request.accept = text_header(headers, "Accept");
  engine_request.accept_language = text_header(headers, "Accept-Language");
  engine_request.prefer = text_header(headers, "Prefer");
  engine_request.odata_max_version = text_header(headers, "OData-MaxVersion");
  engine_request.content_type = text_header(headers, "Content-Type");
  engine_request.if_match = text_header(headers, "If-Match");
  engine_request.if_none_match = text_header(headers, "If-None-Match");
  engine_request.context_header = joined_context(headers);

  // 9. Media-stream requests are offered to the stream service here once it exists.

  // 10 and 11. The body of a write.
  BudgetLease held_body;
  if (!is_options && engine_request.method != EngineMethod::get) {
    const auto body_deadline = deadline_after(service.request_deadline).value_or(std::chrono::steady_clock::time_point::max());
    BodyRead read = co_await read_request_body(request.body, declared_length(request), service.limits.max_body_bytes,
                                               body_deadline, serving.http.waiting_body_budget.get());
    switch (read.status) {
      case BodyReadStatus::timed_out:
        refuse(response, 408, "RequestTimeout", "the request body did not arrive within the request deadline");
        co_return result;
      case BodyReadStatus::too_large:
        refuse(response, 413, "PayloadTooLarge", fmt::format("the request body exceeds {} bytes", service.limits.max_body_bytes));
        co_return result;
      case BodyReadStatus::malformed:
        refuse(response, 400, "BadRequest", "the request body's chunked framing is malformed");
        co_return result;
      case BodyReadStatus::busy:
        break;  // answered below as a busy server, like a permit that does not come in time
      case BodyReadStatus::ok:
        if (!read.body.empty()) {
          if (!platform::is_valid_utf8(read.body)) {
            refuse(response, 400, "BadRequest", "the request body is not UTF-8");
            co_return result;
          }
          engine_request.body = std::move(read.body);
        }
        break;
    }
    if (read.status == BodyReadStatus::busy) {
      EngineResponse reply = error_reply(503, "ServiceBusy",
                                fmt::format("the server is already serving {} requests; try again shortly", serving.http.pipeline.max_in_flight));
      reply.headers.emplace_back("Retry-After", "1");
      apply_engine_response(response, std::move(reply));
      co_return result;
    }
    held_body = std::move(read.held);
    if (engine_request.body) {
      const auto content_type = headers.get("Content-Type");
      if (!content_type || is_blank(*content_type)) {
        refuse(response, 415, "UnsupportedMediaType", "the request has a body and no Content-Type");
        co_return result;
      }
    }
  }

  // 12. Admission.
  BudgetLease permit = co_await serving.http.in_flight_gate->take(1, deadline_after(service.request_deadline));
  if (!permit) {
    EngineResponse reply = error_reply(503, "ServiceBusy",
                              fmt::format("the server is already serving {} requests; try again shortly", serving.http.pipeline.max_in_flight));
    reply.headers.emplace_back("Retry-After", "1");
    apply_engine_response(response, std::move(reply));
    co_return result;
  }
  // Admitted: the body now counts against the in-flight limit instead.
  held_body.release();
  // The engine stops reading client-supplied lists once the request deadline, counted from here, has passed.
  engine_request.deadline = deadline_after(service.request_deadline);

  AdmittedRequest admitted{
      .loaded = std::move(loaded),
      .service_index = route.index,
      .engine_request = std::move(engine_request),
      .normalized_rest = normalize_rest(route.rest),
      .method = std::string(method),
      .is_options = is_options,
      .anonymous = !result.user.has_value(),
      .content_type = text_header(headers, "Content-Type"),
      .permit = std::move(permit),
  };
  result.streamed = co_await dispatch_target(serving, response, std::move(admitted), locals);
  co_return result;
}

}  // namespace vorel::server
