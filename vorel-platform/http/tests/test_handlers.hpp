#pragma once
// The goal handler the server tests run: what it does depends on the request path.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <vorel/platform/http/message.hpp>
#include <vorel/platform/http/router.hpp>

namespace vorel::platform::http::testing {

inline asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

/// Yields the given pieces, with a short pause before each so that they go out separately.
/// With `knows_end`, it says so after its last piece, and a call past the end throws.
class PiecesStream final : public BodyStream {
 public:
  explicit PiecesStream(std::vector<std::string> pieces, bool knows_end = false)
      : pieces_(std::move(pieces)), knows_end_(knows_end) {}
  asio::awaitable<std::optional<std::string>> next_chunk() override {
    if (next_ == pieces_.size()) {
      if (knows_end_) throw std::logic_error("asked for a chunk after saying the body ended");
      co_return std::nullopt;
    }
    co_await sleep_for(std::chrono::milliseconds(2));
    co_return pieces_[next_++];
  }
  bool ended() const override { return knows_end_ && next_ == pieces_.size(); }

 private:
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
  bool knows_end_ = false;
};

struct HandlerProbe {
  std::atomic<int> entered_hold{0};
  std::atomic<int> finished_hold{0};
  std::atomic<int> cancelled_hold{0};  // the pause ended by cancellation
};

/// Paths: /echo (method, target and body; 400 for a malformed body), /nostatus, /throw, /stream,
/// /no-content, /ignore-body, /hold/<ms> (answers after a pause), /read-and-hold/<ms> (reads the
/// body first), /too-large (read_all with a 10-byte cap).
inline Handler test_handler(std::shared_ptr<HandlerProbe> probe = std::make_shared<HandlerProbe>()) {
  return [probe](Request& request, Response& response) -> asio::awaitable<void> {
    const auto path = request.path();
    if (path == "/echo") {
      auto body = co_await request.body.read_all(1 << 20);
      response.status = !body && body.error().code == BodyErrorCode::malformed ? 400 : 200;
      response.headers.set("Content-Type", "text/plain");
      response.body = request.method + " " + request.target + " query=" + std::string(request.query()) +
                      " body=" + (body ? *body : "error:" + body.error().message);
    } else if (path == "/nostatus") {
      response.body = "implicit";
    } else if (path == "/throw") {
      response.body = "half-done";
      throw std::runtime_error("handler failed");
    } else if (path == "/stream") {
      response.status = 200;
      response.stream = std::make_unique<PiecesStream>(std::vector<std::string>{"alpha-", "", "beta-", "gamma"});
    } else if (path == "/stream-known-end") {
      response.status = 200;
      response.stream = std::make_unique<PiecesStream>(std::vector<std::string>{"alpha-", "beta-", "gamma"}, true);
    } else if (path == "/no-content") {
      response.status = 204;
    } else if (path == "/ignore-body") {
      response.status = 202;
      response.body = "ignored";
    } else if (path == "/too-large") {
      auto body = co_await request.body.read_all(10);
      response.status = body ? 200 : 413;
      response.body = body ? *body : body.error().message;
    } else if (path.starts_with("/hold/") || path.starts_with("/read-and-hold/")) {
      if (path.starts_with("/read-and-hold/")) {
        auto body = co_await request.body.read_all(1 << 20);
        if (!body) throw std::runtime_error("the body did not arrive");
      }
      ++probe->entered_hold;
      try {
        co_await sleep_for(std::chrono::milliseconds(std::stoi(std::string(path.substr(path.rfind('/') + 1)))));
      } catch (...) {
        ++probe->cancelled_hold;
        throw;
      }
      ++probe->finished_hold;
      response.status = 200;
      response.body = "held";
    } else {
      response.status = 404;
      response.body = "unknown test path";
    }
  };
}

}  // namespace vorel::platform::http::testing
