#pragma once
// The short-lived HTTP client of the release check: one GET with a bounded body.
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::server {

/// A failure with the causes underneath it, outermost first.
struct ChainedError {
  std::string message;
  std::vector<std::string> causes;
};

/// Returns the message followed by ": " and each cause in turn.
[[nodiscard]] std::string error_chain_text(const ChainedError& error);

/// Returns the status as its code and standard reason phrase, e.g. "404 Not Found".
[[nodiscard]] std::string status_text(long status);

/// An HTTP client for one call; owns its connection state and frees it on destruction.
class UpdateClient {
 public:
  UpdateClient(UpdateClient&&) noexcept = default;
  UpdateClient& operator=(UpdateClient&&) noexcept = default;
  ~UpdateClient() = default;

  /// Fetches `url` within 30 seconds and returns its body, refusing a status outside 200 to
  /// 299 and a body over `max_body_bytes`; error texts start with the URL.
  [[nodiscard]] std::expected<std::string, std::string> get(const std::string& url,
                                                            std::size_t max_body_bytes);

 private:
  struct HandleDeleter {
    void operator()(void* handle) const noexcept;
  };
  explicit UpdateClient(void* handle) noexcept : handle_(handle) {}
  friend std::expected<UpdateClient, std::string> build_update_client(bool, std::string_view);

  std::unique_ptr<void, HandleDeleter> handle_;
};

/// Builds a client that speaks https only (also http when `allow_plain_http`), follows at most
/// 5 redirects, connects within 15 seconds and sends `user_agent` as its User-Agent.
[[nodiscard]] std::expected<UpdateClient, std::string> build_update_client(
    bool allow_plain_http, std::string_view user_agent);

}  // namespace vorel::server
