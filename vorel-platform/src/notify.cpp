#include <vorel/platform/async/notify.hpp>

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <vorel/platform/async/wait_node.hpp>

namespace vorel::platform {
namespace {

// Leaves the wait list when the wait ends; a wake-up that arrived but was not taken by the wait
// (it was cancelled or its frame destroyed meanwhile) goes to the next waiter or is stored.
class NotifyWait {
 public:
  NotifyWait(Notify& notify, std::mutex& mutex, detail::WaitList& list, detail::WaitNode& node) noexcept
      : notify_(notify), mutex_(mutex), list_(list), node_(node) {}
  ~NotifyWait() {
    bool pass_on = false;
    {
      std::lock_guard lock(mutex_);
      if (node_.linked) {
        list_.remove(node_);
      } else {
        pass_on = node_.woken() && !taken;
      }
    }
    if (pass_on) notify_.notify_one();
  }
  NotifyWait(const NotifyWait&) = delete;
  NotifyWait& operator=(const NotifyWait&) = delete;

  bool taken = false;

 private:
  Notify& notify_;
  std::mutex& mutex_;
  detail::WaitList& list_;
  detail::WaitNode& node_;
};

}  // namespace

void Notify::notify_one() {
  std::lock_guard lock(mutex_);
  if (auto* link = waiters_.pop_front()) {
    static_cast<detail::WaitNode*>(link)->wake();
    return;
  }
  stored_ = true;
}

boost::asio::awaitable<void> Notify::wait() {
  detail::WaitNode node(co_await boost::asio::this_coro::executor);
  {
    std::lock_guard lock(mutex_);
    if (stored_) {
      stored_ = false;
      co_return;
    }
    waiters_.push_back(node);
  }
  NotifyWait wait(*this, mutex_, waiters_, node);
  if (co_await node.wait()) {
    wait.taken = true;
    co_return;
  }
  throw boost::system::system_error(boost::asio::error::operation_aborted);
}

}  // namespace vorel::platform
