#include "response/reply.hpp"

#include <vorel/platform/json.hpp>

namespace vorel::server {

Reply error_reply(unsigned status, std::string_view code, std::string_view message) {
  Reply reply;
  reply.status = status;
  reply.headers.reserve(3);
  reply.headers.emplace_back("Content-Type", "application/json;odata.metadata=minimal");
  reply.headers.emplace_back("OData-Version", "4.01");
  platform::JsonWriter writer(reply.body);
  writer.begin_object();
  writer.key("error");
  writer.begin_object();
  writer.key("code");
  writer.string(code);
  writer.key("message");
  writer.string(message);
  writer.end_object();
  writer.end_object();
  return reply;
}

bool is_header_text(std::string_view text) noexcept {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return false;
  }
  return true;
}

}  // namespace vorel::server
