#include "http/read_stream.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>
#include <vorel/observe/server_metrics.hpp>
#include <vorel/odata/error_reply.hpp>
#include <vorel/platform/async/notify.hpp>
#include <vorel/platform/async/oneshot.hpp>
#include <vorel/platform/cancel_scope.hpp>
#include <vorel/platform/log.hpp>

#include "http/apply_reply.hpp"
#include "http/blocking_job.hpp"
#include "http/target_dispatch.hpp"

namespace vorel::server {
namespace http = platform::http;
namespace asio = boost::asio;
namespace {

constexpr std::size_t pages_ahead = 2;
constexpr std::string_view log_target = "vorel_dezedor_server::http";
// The request span carries no trace context of its own in this build, as in the request event.
constexpr std::string_view no_trace_id;

struct Head {
  std::uint16_t status;
  odata::ResponseHeaders headers;
};

enum class StreamEnd : std::uint8_t { open, complete, failed, cut };

// The pages between the pool thread and the connection: the producer waits while two pages wait,
// at most the send timeout per page.
struct PageChannel {
  std::mutex mutex;
  std::condition_variable room;
  std::deque<std::string> pages;
  StreamEnd end = StreamEnd::open;
  std::string failure_text;
  bool consumer_gone = false;
  // The read's cancel scope; a body dropped, early or at its end, cancels it.
  std::shared_ptr<platform::CancelScope> scope;
  platform::Notify ready;
};

class ChannelSink final : public ReadSink {
 public:
  ChannelSink(platform::OneshotSender<Head> head, std::shared_ptr<PageChannel> channel, StreamSettings settings)
      : head_(std::move(head)), channel_(std::move(channel)), settings_(std::move(settings)) {}
  ~ChannelSink() override { finish(StreamEnd::complete, {}); }
  ChannelSink(const ChannelSink&) = delete;
  ChannelSink& operator=(const ChannelSink&) = delete;

  bool send_head(std::uint16_t status, odata::ResponseHeaders headers) override {
    head_.send(Head{status, std::move(headers)});
    std::lock_guard lock(channel_->mutex);
    return !channel_->consumer_gone;
  }

  bool send_page(std::string page) override {
    {
      std::unique_lock lock(channel_->mutex);
      const auto has_room = [&] { return channel_->pages.size() < pages_ahead || channel_->consumer_gone; };
      // A timeout too long for the clock waits without bound.
      constexpr auto longest = std::chrono::hours(24 * 365);
      const auto timeout = std::min<std::chrono::nanoseconds>(settings_.send_timeout, longest);
      if (!channel_->room.wait_for(lock, timeout, has_room)) {
        lock.unlock();
        cut();
        return false;
      }
      if (channel_->consumer_gone || channel_->end != StreamEnd::open) return false;
      channel_->pages.push_back(std::move(page));
    }
    channel_->ready.notify_one();
    return true;
  }

  void fail(std::string failure_text) override {
    if (platform::log_enabled(log_target, platform::LogLevel::warn)) {
      platform::log_event(log_target, platform::LogLevel::warn,
                          "a streamed response failed after its first page; ending the connection",
                          {{"error", failure_text}, {"trace_id", std::string(no_trace_id)}});
    }
    finish(StreamEnd::failed, std::move(failure_text));
  }

  /// Ends the page stream once; what is queued is still delivered before the end.
  void finish(StreamEnd end, std::string failure_text) {
    {
      std::lock_guard lock(channel_->mutex);
      if (channel_->end != StreamEnd::open) return;
      channel_->end = end;
      channel_->failure_text = std::move(failure_text);
    }
    channel_->ready.notify_one();
  }

 private:
  // The client took no bytes for the whole send timeout: give up on it, count it and say so.
  void cut() {
    finish(StreamEnd::cut, {});
    if (settings_.metrics) settings_.metrics->stream_cuts.add(1, {{"vorel_dezedor.service", settings_.service_name}});
    if (platform::log_enabled(log_target, platform::LogLevel::warn)) {
      const auto stalled = std::chrono::duration_cast<std::chrono::milliseconds>(settings_.send_timeout).count();
      platform::log_event(log_target, platform::LogLevel::warn,
                          "the client accepted no bytes of a streamed response for the statement timeout; cut",
                          {{"trace_id", std::string(no_trace_id)}, {"stalled_ms", fmt::format_int(stalled).str()}});
    }
  }

  platform::OneshotSender<Head> head_;
  std::shared_ptr<PageChannel> channel_;
  StreamSettings settings_;
};

class PageStream final : public http::BodyStream {
 public:
  explicit PageStream(std::shared_ptr<PageChannel> channel) : channel_(std::move(channel)) {}
  ~PageStream() override {
    std::shared_ptr<platform::CancelScope> scope;
    {
      std::lock_guard lock(channel_->mutex);
      channel_->consumer_gone = true;
      scope = std::move(channel_->scope);
    }
    channel_->room.notify_all();
    // The read stops at its next check instead of producing pages nobody takes.
    if (scope) scope->cancel();
  }
  PageStream(const PageStream&) = delete;
  PageStream& operator=(const PageStream&) = delete;

  bool ended() const override {
    std::lock_guard lock(channel_->mutex);
    return channel_->pages.empty() && channel_->end == StreamEnd::complete;
  }

  asio::awaitable<std::optional<std::string>> next_chunk() override {
    for (;;) {
      {
        std::lock_guard lock(channel_->mutex);
        if (!channel_->pages.empty()) {
          std::string page = std::move(channel_->pages.front());
          channel_->pages.pop_front();
          channel_->room.notify_one();
          co_return page;
        }
        switch (channel_->end) {
          case StreamEnd::open:
            break;
          case StreamEnd::complete:
            co_return std::nullopt;
          case StreamEnd::failed:
            throw std::runtime_error(channel_->failure_text);
          case StreamEnd::cut:
            throw std::runtime_error(std::string(stream_cut_text));
        }
      }
      co_await channel_->ready.wait();
    }
  }

 private:
  std::shared_ptr<PageChannel> channel_;
};

}  // namespace

asio::awaitable<bool> start_streamed_read(http::Response& response, std::shared_ptr<const BuiltService> loaded,
                                          odata::EngineRequest request, BudgetLease permit,
                                          const platform::TaskLocals& locals, StreamSettings settings) {
  auto channel = std::make_shared<PageChannel>();
  channel->scope = platform::CancelScope::create();
  auto [head_sender, head_receiver] = platform::make_oneshot<Head>();
  // Made before the wait, so that a request dropped while waiting still tells the read to stop.
  auto stream = std::make_unique<PageStream>(channel);
  // The job holds the only sink: its end, run or released unrun, closes the head channel. It
  // holds the permit and the loaded service until the read ends. Nobody waits for that end, so
  // the connection's thread is woken once, for the head.
  auto job = [loaded = std::move(loaded), request = std::move(request), permit = std::move(permit),
              sink = std::make_unique<ChannelSink>(std::move(head_sender), channel, std::move(settings))]() mutable {
    try {
      loaded->engine->handle_read(request, *sink);
      sink->finish(StreamEnd::complete, {});
    } catch (const std::exception& error) {
      sink->finish(StreamEnd::failed, error.what());
      throw;
    } catch (...) {
      sink->finish(StreamEnd::failed, "the read failed");
      throw;
    }
  };
  if (auto started = spawn_blocking_detached(locals, channel->scope, std::move(job)); !started) {
    (void)task_failure_reply(true, started.error());
  }
  std::optional<Head> head = co_await head_receiver.receive();
  if (!head) {
    apply_engine_response(response,
                          odata::error_reply(500, "InternalError", "the request failed before its response started"));
    co_return false;
  }
  apply_engine_response(response,
                        odata::EngineResponse{.headers = std::move(head->headers), .status = head->status});
  response.stream = std::move(stream);
  co_return true;
}

}  // namespace vorel::server
