#pragma once
// The request and response of one HTTP exchange, as the goal handler sees them. The same types
// serve HTTP/1.1 and HTTP/2; the connection code fills and drains them.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vorel::platform::http {

namespace asio = boost::asio;

enum class HttpVersion : std::uint8_t { http1_0, http1_1, http2 };

/// An ordered list of header fields; names compare case-insensitively.
class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
  };
  using const_iterator = std::vector<Field>::const_iterator;

  /// Returns the value of the first field named `name`.
  [[nodiscard]] std::optional<std::string_view> get(std::string_view name) const noexcept;
  /// Replaces every field named `name` with one field holding `value`.
  void set(std::string_view name, std::string_view value);
  /// Appends a field, keeping fields of the same name.
  void add(std::string_view name, std::string_view value);
  /// Removes every field named `name`; returns how many were removed.
  std::size_t erase(std::string_view name) noexcept;
  /// Removes every field but keeps the storage for the next message.
  void clear() noexcept { size_ = 0; }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const_iterator begin() const noexcept { return fields_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept {
    return fields_.begin() + static_cast<std::ptrdiff_t>(size_);
  }

 private:
  // Fields past size_ are spare slots whose string capacity is reused by add().
  std::vector<Field> fields_;
  std::size_t size_ = 0;
};

/// Why a request body could not be read: it grew past the caller's limit, its framing is broken
/// (a malformed chunk), or the connection failed or ended before the body did.
enum class BodyErrorCode : std::uint8_t { too_large, read_failed, malformed };

struct BodyError {
  BodyErrorCode code;
  std::string message;  // "request body too large", or the read failure's text
};

/// Where a request body's bytes come from; implemented by each protocol's connection.
class BodySource {
 public:
  virtual ~BodySource() = default;
  /// Appends at least one further byte of the body to `out`, or returns false at its end.
  virtual asio::awaitable<std::expected<bool, BodyError>> read_some_into(std::string& out) = 0;
};

/// A request body read lazily from the connection; valid until the handler returns.
class RequestBody {
 public:
  RequestBody() = default;
  RequestBody(BodySource* source, std::optional<std::uint64_t> declared_length) noexcept
      : source_(source), declared_length_(declared_length) {}

  /// Returns the next piece of the body, or nullopt at its end.
  asio::awaitable<std::expected<std::optional<std::string>, BodyError>> read_chunk();
  /// Reads the whole body; refuses with `too_large` once more than `max_bytes` have arrived.
  asio::awaitable<std::expected<std::string, BodyError>> read_all(std::size_t max_bytes);
  /// Returns the length the client announced in Content-Length, if any.
  [[nodiscard]] std::optional<std::uint64_t> declared_length() const noexcept {
    return declared_length_;
  }

 private:
  BodySource* source_ = nullptr;  // null: the request has no body
  std::optional<std::uint64_t> declared_length_;
};

struct Request {
  std::string method;
  std::string target;  // as sent: path and optional query
  HttpVersion version = HttpVersion::http1_1;
  Headers headers;
  RequestBody body;
  asio::ip::tcp::endpoint peer;
  std::string scheme = "http";

  /// Returns the target up to the first '?'.
  [[nodiscard]] std::string_view path() const noexcept;
  /// Returns the text after the first '?', empty when there is none.
  [[nodiscard]] std::string_view query() const noexcept;
};

/// A response body produced piece by piece; the connection pulls the next piece when it can send.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  /// Returns the next piece of the body, or nullopt at its end.
  virtual asio::awaitable<std::optional<std::string>> next_chunk() = 0;
  /// Returns true when the stream already knows, without waiting, that the chunk it returned last
  /// was its last one, so that the end of the body can go out in the same write.
  [[nodiscard]] virtual bool ended() const { return false; }
};

struct Response {
  std::optional<unsigned> status;  // none: sent as 200
  Headers headers;
  std::string body;
  std::unique_ptr<BodyStream> stream;  // when set, sent in place of `body`
};

}  // namespace vorel::platform::http
