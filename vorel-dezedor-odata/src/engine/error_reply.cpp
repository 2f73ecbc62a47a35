#include <vorel/odata/error_reply.hpp>
#include <vorel/odata/version_negotiation.hpp>

#include <cstdint>

#include <unicode/utf8.h>

#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/json.hpp>

#include "engine/ascii.hpp"

namespace vorel::odata {
namespace {

void append_detail(std::string& out, const ODataErrorDetail& detail) {
  out += "{\"code\":";
  append_json_string(out, detail.code);
  out += ",\"message\":";
  append_json_string(out, detail.message);
  if (detail.target) {
    out += ",\"target\":";
    append_json_string(out, *detail.target);
  }
  if (!detail.params.empty()) {
    out += ",\"params\":{";
    bool first = true;
    for (const auto& [name, value] : detail.params) {
      if (!first) out += ',';
      first = false;
      append_json_string(out, name);
      out += ':';
      out += value;  // already one JSON value
    }
    out += '}';
  }
  if (detail.suggested_value) {
    out += ",\"@VorelData.SuggestedValue\":";
    out += *detail.suggested_value;
  }
  if (detail.stop_on_error) out += ",\"@VorelData.StopOnError\":true";
  out += '}';
}

std::string string_member(const platform::JsonObject& object, std::string_view name) {
  const auto* value = object.find(name);
  if (value && value->if_string()) return *value->if_string();
  return {};
}

// Messages may quote request text as written (a raw path segment, an option name that did not
// decode); bytes that are not UTF-8 become U+FFFD so that the reply stays valid JSON.
std::string with_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(std::size_t(start), std::size_t(at - start)));
    }
  }
  return out;
}

// Opens the error object: `{"error":{"code":...,"message":...` without the closing braces.
void append_error_head(std::string& body, std::string_view code, std::string_view message) {
  body += "{\"error\":{\"code\":";
  append_json_string(body, code);
  body += ",\"message\":";
  append_json_string(body, message);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += platform::to_json_text(platform::Json(with_valid_utf8(text)));
}

EngineResponse error_response(const EngineRequest& request, ODataError error) {
  EngineResponse response;
  response.status = error.status;
  response.headers.emplace_back("Content-Type", std::string(json_minimal_content_type));
  response.headers.emplace_back(
      "OData-Version",
      std::string(response_odata_version(request.odata_max_version ? std::optional<std::string_view>(*request.odata_max_version)
                                                                   : std::nullopt)));
  bool has_language = false;
  if (error.extra) {
    for (const auto& [name, value] : error.extra->headers) {
      if (platform::equals_ignoring_ascii_case(name, "Content-Language")) has_language = true;
      response.headers.emplace_back(name, value);
    }
  }
  if (!has_language) response.headers.emplace_back("Content-Language", "en");

  std::string& body = response.body;
  append_error_head(body, error.written_code(), error.message);
  if (error.extra) {
    if (error.extra->target) {
      body += ",\"target\":";
      append_json_string(body, *error.extra->target);
    }
    if (!error.extra->details.empty()) {
      body += ",\"details\":[";
      bool first = true;
      for (const auto& detail : error.extra->details) {
        if (!first) body += ',';
        first = false;
        append_detail(body, detail);
      }
      body += ']';
    }
  }
  body += "}}";
  return response;
}

EngineResponse error_reply(std::uint16_t status, std::string_view code, std::string_view message) {
  EngineResponse response;
  response.status = status;
  response.headers.reserve(3);
  response.headers.emplace_back("Content-Type", std::string(json_minimal_content_type));
  response.headers.emplace_back("OData-Version", "4.01");
  append_error_head(response.body, code, message);
  response.body += "}}";
  return response;
}

ODataError parse_error_body(const EngineResponse& response) {
  ODataError error(response.status, "InternalError", "the call failed");
  auto parsed = platform::parse_json(response.body);
  const platform::JsonObject* object = parsed ? parsed->if_object() : nullptr;
  const platform::Json* inner = object ? object->find("error") : nullptr;
  if (inner && inner->if_object()) {
    const auto& members = *inner->if_object();
    if (const auto* message = members.find("message"); message && message->if_string()) error.message = *message->if_string();
    if (const auto* code = members.find("code"); code && code->if_string()) error = std::move(error).with_code(*code->if_string());
    if (const auto* target = members.find("target"); target && target->if_string()) {
      error = std::move(error).with_target(*target->if_string());
    }
    if (const auto* details = members.find("details"); details && details->if_array()) {
      auto& extra = error.ensure_extra();
      for (const auto& element : *details->if_array()) {
        ODataErrorDetail detail;
        if (const auto* detail_object = element.if_object()) {
          detail.code = string_member(*detail_object, "code");
          detail.message = string_member(*detail_object, "message");
          if (const auto* target = detail_object->find("target"); target && target->if_string()) detail.target = *target->if_string();
        }
        extra.details.push_back(std::move(detail));
      }
    }
  }
  for (const auto& [name, value] : response.headers) {
    if (platform::equals_ignoring_ascii_case(name, "etag")) {
      error = std::move(error).with_header("ETag", value);
      break;
    }
  }
  return error;
}

}  // namespace vorel::odata
