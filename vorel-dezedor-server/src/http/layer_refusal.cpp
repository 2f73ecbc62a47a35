#include "http/layer_refusal.hpp"

#include <stdexcept>
#include <string_view>

#include <vorel/odata/error_reply.hpp>

#include "http/apply_reply.hpp"
#include "http/request_ids.hpp"

namespace vorel::server {
namespace {

struct RefusalText {
  std::string_view code;
  std::string_view message;
};

RefusalText refusal_text(unsigned status) {
  switch (status) {
    case 408: return {"RequestTimeout", "the request head did not arrive in time"};
    case 413: return {"PayloadTooLarge", "the request body is too large"};
    case 431: return {"RequestHeaderFieldsTooLarge", "the request head is too large"};
    default: return {"BadRequest", "the request is not well-formed HTTP/1.1"};
  }
}

}  // namespace

void write_layer_refusal(platform::http::Response& response) {
  const unsigned status = response.status.value_or(400);
  const RefusalText text = refusal_text(status);
  apply_engine_response(response, odata::error_reply(static_cast<std::uint16_t>(status), text.code, text.message));
  // The head could not be read, so a caller's x-request-id is not known: the counter gives one.
  add_refusal_ids(response, std::nullopt);
}

void add_refusal_ids(platform::http::Response& response, std::optional<std::string_view> caller_request_id) {
  auto operation = new_operation_id();
  if (!operation) throw std::runtime_error(operation.error());
  response.headers.set("x-vorel-operation-id", operation->text());
  response.headers.set("x-request-id", choose_request_id(caller_request_id));
}

}  // namespace vorel::server
