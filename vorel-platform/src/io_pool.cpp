#include <vorel/platform/async/io_pool.hpp>

#include <algorithm>

namespace vorel::platform {

IoContextPool::IoContextPool(std::size_t size) {
  for (std::size_t i = 0; i < std::max<std::size_t>(size, 1); ++i) {
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    guards_.emplace_back(contexts_.back()->get_executor());
  }
}

IoContextPool::~IoContextPool() {
  stop_and_join();
  // The main loop goes last: work left on the other loops may still refer to objects bound to it.
  while (!contexts_.empty()) contexts_.pop_back();
}

boost::asio::any_io_executor IoContextPool::next_executor() noexcept {
  const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size();
  return contexts_[index]->get_executor();
}

std::expected<void, std::string> IoContextPool::start(const std::string& thread_name) {
  for (auto& context : contexts_) {
    auto thread = spawn_named_thread(thread_name, [&context] { context->run(); });
    if (!thread) return std::unexpected(thread.error());
    threads_.push_back(std::move(*thread));
  }
  return {};
}

void IoContextPool::stop_and_join() {
  guards_.clear();
  for (auto& context : contexts_) context->stop();
  for (NamedThread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace vorel::platform
