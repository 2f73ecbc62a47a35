#pragma once
// State that one serving loop shares with its connection tasks: the live count, the stop flags
// and the registry through which a stop reaches every open connection.
#include <atomic>
#include <cstdint>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include "connection_settings.hpp"

namespace vorel::platform::http {

namespace asio = boost::asio;
class Connection;

class LoopState {
 public:
  LoopState(const asio::any_io_executor& executor, ConnectionSettings settings)
      : settings_(settings), wake_(executor, 1) {}

  [[nodiscard]] const ConnectionSettings& settings() const noexcept { return settings_; }

  /// Counts a new connection and makes it reachable by stops; a stop already under way reaches it.
  void add(Connection& connection);
  /// Forgets an ended connection; wakes the drain when it was the last one during a graceful stop.
  void remove(Connection& connection);

  /// Asks every connection to finish its requests in flight and close.
  void begin_graceful();
  /// Drops every connection at once and ends the drain.
  void force_stop();

  [[nodiscard]] bool graceful() const noexcept { return graceful_.load(std::memory_order_acquire); }
  [[nodiscard]] bool forced() const noexcept { return forced_.load(std::memory_order_acquire); }
  [[nodiscard]] std::uint64_t live() const noexcept { return live_.load(std::memory_order_acquire); }

  /// Woken when the last connection closes during a graceful stop, or on a forced stop.
  asio::experimental::concurrent_channel<void(boost::system::error_code)>& wake() noexcept {
    return wake_;
  }

 private:
  ConnectionSettings settings_;
  std::atomic<std::uint64_t> live_{0};
  std::atomic<bool> graceful_{false};
  std::atomic<bool> forced_{false};
  std::mutex mutex_;
  Connection* first_ = nullptr;  // intrusive list through Connection::previous_/next_
  asio::experimental::concurrent_channel<void(boost::system::error_code)> wake_;
};

}  // namespace vorel::platform::http
