#include "response/apply_reply.hpp"

namespace vorel::server {

void apply_engine_response(platform::http::Response& response, Reply reply) {
  response.status = reply.status >= 100 && reply.status <= 999 ? reply.status : 500;
  for (const auto& [name, value] : reply.headers) {
    if (is_header_text(value)) response.headers.add(name, value);
  }
  response.body = std::move(reply.body);
}

}  // namespace vorel::server
