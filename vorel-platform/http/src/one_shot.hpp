#pragma once
// Shared state of a one-shot signal. Firing closes the channel, which completes every present
// and future receive at once, from any thread.
#include <atomic>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include <vorel/platform/http/acceptor.hpp>

namespace vorel::platform::http::detail {

struct OneShot {
  explicit OneShot(const asio::any_io_executor& executor) : channel(executor) {}

  void fire() noexcept {
    fired.store(true, std::memory_order_release);
    channel.close();
  }

  asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
  std::atomic<bool> fired{false};
  std::atomic<bool> receiver_alive{true};
};

}  // namespace vorel::platform::http::detail
