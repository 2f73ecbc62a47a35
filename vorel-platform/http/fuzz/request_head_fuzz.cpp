// Fuzzes the HTTP/1 request head as a connection reads it: the parser is fed the bytes as they
// would arrive, split where the first input byte says or one byte at a time, and must reach the
// same outcome and the same request as when all bytes arrive at once. A head it accepts has a method token, a target
// without blanks or control bytes, and header fields without line breaks.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/error.hpp>

#include <vorel/platform/http/message.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

#include "request_parser.hpp"

namespace {

using namespace vorel::platform::http;
using vorel::platform::testing::fuzz_require;

enum class Outcome { ready, too_large, bad_request, incomplete };

struct HeadRead {
  Outcome outcome = Outcome::incomplete;
  Request request;
};

// The connection's loop: parse what is buffered, keep what was not used, read more on need_more.
HeadRead read_head(const std::vector<std::string_view>& arrivals) {
  HeadRead read;
  RequestParser parser(read.request);
  std::string buffer;
  for (const std::string_view arrival : arrivals) {
    buffer.append(arrival);
    while (!buffer.empty()) {
      boost::system::error_code error;
      const auto used = parser.put(boost::asio::buffer(buffer.data(), buffer.size()), error);
      buffer.erase(0, used);
      if (!error && parser.is_header_done()) {
        read.outcome = Outcome::ready;
        return read;
      }
      if (error == boost::beast::http::error::header_limit) {
        read.outcome = Outcome::too_large;
        return read;
      }
      if (error && error != boost::beast::http::error::need_more) {
        read.outcome = Outcome::bad_request;
        return read;
      }
      if (error || used == 0) break;
    }
  }
  return read;
}

bool is_token_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool all_token_chars(std::string_view text) {
  for (const char c : text) {
    if (!is_token_char(c)) return false;
  }
  return !text.empty();
}

bool has_line_break_or_nul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  const HeadRead whole = read_head({bytes});
  const HeadRead pieces = read_head({bytes.substr(0, split), bytes.substr(split)});
  std::vector<std::string_view> single_bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) single_bytes.push_back(bytes.substr(i, 1));
  const HeadRead trickle = read_head(single_bytes);

  for (const HeadRead* other : {&pieces, &trickle}) {
    // A fault in a head that has not ended yet may be seen early when more of it is buffered, or
    // once the head's end arrives; the outcome of a head that ended is the same however it came.
    const bool seen_earlier = whole.outcome == Outcome::bad_request && other->outcome == Outcome::incomplete;
    fuzz_require(other->outcome == whole.outcome || seen_earlier, "the same outcome however the bytes arrive");
    if (whole.outcome != Outcome::ready) continue;
    fuzz_require(other->request.method == whole.request.method && other->request.target == whole.request.target &&
                     other->request.version == whole.request.version,
                 "the same request line however the bytes arrive");
    fuzz_require(other->request.headers.size() == whole.request.headers.size(), "the same fields however the bytes arrive");
    auto field = other->request.headers.begin();
    for (const auto& expected : whole.request.headers) {
      fuzz_require(field->name == expected.name && field->value == expected.value,
                   "the same fields however the bytes arrive");
      ++field;
    }
  }
  if (whole.outcome == Outcome::ready) {
    const Request& request = whole.request;
    fuzz_require(all_token_chars(request.method), "the method is a token");
    fuzz_require(!request.target.empty(), "the target is not empty");
    for (const char c : request.target) {
      fuzz_require(static_cast<unsigned char>(c) > 0x20 && c != 0x7F, "the target has no blank or control byte");
    }
    for (const auto& field : request.headers) {
      fuzz_require(all_token_chars(field.name), "a field name is a token");
      fuzz_require(!has_line_break_or_nul(field.value), "a field value has no line break");
    }
  }
  return 0;
}
