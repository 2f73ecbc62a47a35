#pragma once
// An HTTP/1 request parser that writes straight into a reused Request: no field container of
// its own, and body bytes go to whatever string the reader points it at.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/beast/http/basic_parser.hpp>

#include <vorel/platform/http/message.hpp>

namespace vorel::platform::http {

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  /// Largest request line plus header fields that a request may have.
  static constexpr std::uint32_t header_limit_bytes = 16 * 1024;

  explicit RequestParser(Request& request) : request_(request) {
    header_limit(header_limit_bytes);
    body_limit(boost::none);  // the handler bounds the body when it reads it
    eager(false);             // stop after the header; the body is read on demand
  }

  /// Where body bytes go during the next put(); null discards them.
  std::string* body_sink = nullptr;
  [[nodiscard]] std::optional<std::uint64_t> declared_length() const noexcept { return declared_length_; }

 private:
  using error_code = boost::system::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb, string_view method, string_view target, int version,
                       error_code&) override {
    request_.method.assign(method.data(), method.size());
    request_.target.assign(target.data(), target.size());
    request_.version = version == 10 ? HttpVersion::http1_0 : HttpVersion::http1_1;
  }
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code&) override {
    request_.headers.add(std::string_view(name.data(), name.size()), std::string_view(value.data(), value.size()));
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    if (length) {
      declared_length_ = *length;
    }
  }
  std::size_t on_body_impl(string_view body, error_code&) override { return take(body); }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override { return take(body); }
  void on_finish_impl(error_code&) override {}

  std::size_t take(string_view body) {
    if (body_sink != nullptr) {
      body_sink->append(body.data(), body.size());
    }
    return body.size();
  }

  Request& request_;
  std::optional<std::uint64_t> declared_length_;
};

}  // namespace vorel::platform::http
