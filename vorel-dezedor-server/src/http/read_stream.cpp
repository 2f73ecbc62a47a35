#include "http/read_stream.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <vorel/odata/error_reply.hpp>
#include <vorel/platform/async/notify.hpp>
#include <vorel/platform/async/oneshot.hpp>
#include <vorel/platform/log.hpp>

#include "http/blocking_job.hpp"
#include "http/target_dispatch.hpp"
#include "http/apply_reply.hpp"

namespace vorel::server {
namespace http = platform::http;
namespace asio = boost::asio;
namespace {

constexpr std::size_t pages_ahead = 2;
constexpr std::string_view log_target = "vorel_dezedor_server::http";

struct Head {
  std::uint16_t status;
  odata::ResponseHeaders headers;
};

// The pages between the pool thread and the connection: the producer blocks while two pages wait.
struct PageChannel {
  std::mutex mutex;
  std::condition_variable room;
  std::deque<std::string> pages;
  bool producer_done = false;
  bool producer_failed = false;
  bool consumer_gone = false;
  platform::Notify ready;
};

class ChannelSink final : public ReadSink {
 public:
  ChannelSink(platform::OneshotSender<Head> head, std::shared_ptr<PageChannel> channel)
      : head_(std::move(head)), channel_(std::move(channel)) {}
  ~ChannelSink() override { finish(false); }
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
      channel_->room.wait(lock, [&] { return channel_->pages.size() < pages_ahead || channel_->consumer_gone; });
      if (channel_->consumer_gone) return false;
      channel_->pages.push_back(std::move(page));
    }
    channel_->ready.notify_one();
    return true;
  }

  void fail() override { finish(true); }

  /// Ends the page stream; a failed read ends the client's connection after what was sent.
  void finish(bool failed) {
    {
      std::lock_guard lock(channel_->mutex);
      if (channel_->producer_done) return;
      channel_->producer_done = true;
      channel_->producer_failed = failed;
    }
    channel_->ready.notify_one();
  }

 private:
  platform::OneshotSender<Head> head_;
  std::shared_ptr<PageChannel> channel_;
};

class PageStream final : public http::BodyStream {
 public:
  explicit PageStream(std::shared_ptr<PageChannel> channel) : channel_(std::move(channel)) {}
  ~PageStream() override {
    {
      std::lock_guard lock(channel_->mutex);
      channel_->consumer_gone = true;
    }
    channel_->room.notify_all();
  }
  PageStream(const PageStream&) = delete;
  PageStream& operator=(const PageStream&) = delete;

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
        if (channel_->producer_done) {
          if (channel_->producer_failed) {
            platform::log_event(log_target, platform::LogLevel::error,
                                "a streamed response failed after its first page; ending the connection");
            throw std::runtime_error("the streamed response failed");
          }
          co_return std::nullopt;
        }
      }
      co_await channel_->ready.wait();
    }
  }

 private:
  std::shared_ptr<PageChannel> channel_;
};

// Runs the read on the pool; holds the permit and the loaded service until the read ends.
asio::awaitable<void> drive_read(std::shared_ptr<const BuiltService> loaded, odata::EngineRequest request,
                                 BudgetLease permit, platform::TaskLocals locals, std::shared_ptr<ChannelSink> sink) {
  auto job = [loaded, request = std::move(request), sink]() mutable {
    try {
      loaded->engine->handle_read(request, *sink);
      sink->finish(false);
    } catch (...) {
      sink->finish(true);
      throw;
    }
  };
  sink.reset();  // the job holds the only reference: its end closes the head channel
  auto outcome = co_await run_blocking_scoped(locals, std::move(job));
  if (!outcome) (void)task_failure_reply(outcome.error().kind == BlockingJobErrorKind::failed, outcome.error().message);
  permit.release();
}

}  // namespace

asio::awaitable<bool> start_streamed_read(http::Response& response, std::shared_ptr<const BuiltService> loaded,
                                          odata::EngineRequest request, BudgetLease permit,
                                          const platform::TaskLocals& locals) {
  auto channel = std::make_shared<PageChannel>();
  auto [head_sender, head_receiver] = platform::make_oneshot<Head>();
  // Made before the wait, so that a request dropped while waiting still tells the read to stop.
  auto stream = std::make_unique<PageStream>(channel);
  auto sink = std::make_shared<ChannelSink>(std::move(head_sender), channel);
  asio::co_spawn(co_await asio::this_coro::executor,
                 drive_read(std::move(loaded), std::move(request), std::move(permit), locals, std::move(sink)),
                 asio::detached);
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
