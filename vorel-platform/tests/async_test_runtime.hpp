#pragma once
// An io_context run by several threads, for tests of the asynchronous helpers.
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace vorel::platform::testing {

namespace asio = boost::asio;

class TestRuntime {
 public:
  explicit TestRuntime(int threads = 4) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~TestRuntime() {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }

  asio::io_context& io() { return io_; }

  template <class Awaitable>
  auto spawn(Awaitable awaitable) {
    return asio::co_spawn(io_, std::move(awaitable), asio::use_future);
  }

  /// Runs a coroutine on the pool and returns its result; fails the test run by throwing when it
  /// takes longer than `limit`.
  template <class Awaitable>
  auto run(Awaitable awaitable, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto future = spawn(std::move(awaitable));
    if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("coroutine did not finish in time");
    return future.get();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::vector<std::thread> threads_;
};

template <class Future>
bool ready_within(Future& future, std::chrono::milliseconds limit) {
  return future.wait_for(limit) == std::future_status::ready;
}

}  // namespace vorel::platform::testing
