#include "http/apply_reply.hpp"

#include "http/header_text.hpp"

namespace vorel::server {

void apply_engine_response(platform::http::Response& response, odata::EngineResponse answer) {
  response.status = answer.status >= 100 && answer.status <= 999 ? answer.status : 500;
  for (const auto& [name, value] : answer.headers) {
    if (is_header_text(value)) response.headers.add(name, value);
  }
  response.body = std::move(answer.body);
}

}  // namespace vorel::server
