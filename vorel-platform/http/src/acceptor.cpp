#include <vorel/platform/http/acceptor.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "one_shot.hpp"

namespace vorel::platform::http {

namespace {
using tcp = asio::ip::tcp;
constexpr std::chrono::seconds close_acknowledge_limit{2};
}  // namespace

OneShotSender& OneShotSender::operator=(OneShotSender&& other) noexcept {
  if (this != &other) {
    if (shot_) {
      shot_->fire();
    }
    shot_ = std::move(other.shot_);
  }
  return *this;
}

OneShotSender::~OneShotSender() {
  if (shot_) {
    shot_->fire();
  }
}

bool OneShotSender::send() noexcept {
  if (!shot_) {
    return false;
  }
  const bool received = shot_->receiver_alive.load(std::memory_order_acquire);
  shot_->fire();
  return received;
}

OneShotReceiver::~OneShotReceiver() {
  if (shot_) {
    shot_->receiver_alive.store(false, std::memory_order_release);
    // Ends whatever still waits on the channel; `fired` stays as it was.
    shot_->channel.close();
  }
}

bool OneShotReceiver::fired() const noexcept {
  return shot_ && shot_->fired.load(std::memory_order_acquire);
}

namespace {
// Named coroutines rather than lambdas: their arguments live in their own frames.
asio::awaitable<void> cancel_when_fired(std::shared_ptr<detail::OneShot> shot,
                                        std::shared_ptr<asio::steady_timer> timer) {
  co_await shot->channel.async_receive(asio::as_tuple(asio::use_awaitable));
  timer->cancel();
}

asio::awaitable<void> wait_on_strand(std::shared_ptr<detail::OneShot> shot,
                                     std::shared_ptr<asio::steady_timer> timer) {
  asio::co_spawn(timer->get_executor(), cancel_when_fired(shot, timer), asio::detached);
  co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
}
}  // namespace

asio::awaitable<bool> OneShotReceiver::wait_for(std::chrono::nanoseconds limit) {
  if (!shot_ || fired()) {
    co_return true;
  }
  // The timer and the watcher that cancels it share one strand, so the timer is never touched
  // from two threads at once.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto timer = std::make_shared<asio::steady_timer>(strand, limit);
  co_await asio::co_spawn(strand, wait_on_strand(shot_, timer), asio::use_awaitable);
  co_return fired();
}

StoppableAcceptor::StoppableAcceptor(tcp::acceptor listener, tcp::endpoint local,
                                     OneShotReceiver stop, OneShotSender closed)
    : executor_(listener.get_executor()),
      listener_(std::move(listener)),
      local_(std::move(local)),
      stop_(std::move(stop)),
      closed_(std::move(closed)) {}

StoppableAcceptor::StoppableAcceptor(StoppableAcceptor&& other) noexcept
    : executor_(other.executor_),
      listener_(std::move(other.listener_)),
      local_(other.local_),
      stop_(std::move(other.stop_)),
      closed_(std::move(other.closed_)) {
  other.listener_.reset();
}

StoppableAcceptor& StoppableAcceptor::operator=(StoppableAcceptor&& other) noexcept {
  if (this != &other) {
    close_listener();
    executor_ = other.executor_;
    listener_ = std::move(other.listener_);
    other.listener_.reset();
    local_ = other.local_;
    stop_ = std::move(other.stop_);
    closed_ = std::move(other.closed_);
  }
  return *this;
}

StoppableAcceptor::~StoppableAcceptor() { close_listener(); }

void StoppableAcceptor::close_listener() noexcept {
  if (listener_) {
    boost::system::error_code ignored;
    listener_->close(ignored);
    listener_.reset();
  }
  // Destroying the sender is the acknowledgement; it also wakes a receiver that waits.
  closed_ = OneShotSender();
}

std::expected<std::pair<StoppableAcceptor, AcceptorStopHandles>, std::string> build_acceptor(
    asio::any_io_executor executor, int native_listen_fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (::getsockname(native_listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(native_listen_fd);
    return std::unexpected(std::system_category().message(error));
  }
  const tcp protocol = address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4();

  tcp::acceptor listener(executor);
  boost::system::error_code error;
  listener.assign(protocol, native_listen_fd, error);
  if (error) {
    ::close(native_listen_fd);
    return std::unexpected(error.message());
  }
  auto local = listener.local_endpoint(error);
  if (error) {
    boost::system::error_code ignored;
    listener.close(ignored);
    return std::unexpected(error.message());
  }

  auto stop = std::make_shared<detail::OneShot>(executor);
  auto closed = std::make_shared<detail::OneShot>(executor);
  StoppableAcceptor acceptor(std::move(listener), local, OneShotReceiver(stop), OneShotSender(closed));
  return std::pair<StoppableAcceptor, AcceptorStopHandles>(
      std::move(acceptor), AcceptorStopHandles{OneShotSender(stop), OneShotReceiver(closed)});
}

asio::awaitable<void> close_acceptor(AcceptorStopHandles handles) {
  handles.stop.send();
  co_await handles.closed.wait_for(close_acknowledge_limit);
}

}  // namespace vorel::platform::http
