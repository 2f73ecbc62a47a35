#include <vorel/platform/http/server.hpp>

#include <algorithm>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <vorel/platform/log.hpp>

#include "connection.hpp"
#include "connection_semaphore.hpp"
#include "loop_state.hpp"
#include "one_shot.hpp"

namespace vorel::platform::http {

namespace detail {
/// What wakes the accept loop. The loop waits on this one queue only, so no two waits ever
/// race each other across threads.
struct LoopEvent {
  enum class Kind : std::uint8_t { command, stop_fired, permit_freed, accepted };
  Kind kind = Kind::command;
  StopCommand command;
  boost::system::error_code accept_error;
  std::optional<asio::ip::tcp::socket> socket;
};

struct CommandQueue {
  // Only the first command is acted on and every other event is at most one at a time, so a
  // bounded queue that drops the overflow of commands behaves like an unbounded one.
  static constexpr std::size_t capacity = 32;
  explicit CommandQueue(const asio::any_io_executor& executor) : channel(executor, capacity) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code, LoopEvent)> channel;
};
}  // namespace detail

namespace {
using tcp = asio::ip::tcp;

constexpr auto accept_error_pause = std::chrono::milliseconds(10);

std::string endpoint_text(const tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  if (address.is_v6()) {
    return fmt::format("[{}]:{}", address.to_string(), endpoint.port());
  }
  return fmt::format("{}:{}", address.to_string(), endpoint.port());
}

// Turns the acceptor's stop signal into an event of the loop.
asio::awaitable<void> forward_stop(std::shared_ptr<detail::OneShot> shot,
                                   std::shared_ptr<detail::CommandQueue> queue) {
  co_await shot->channel.async_receive(asio::as_tuple(asio::use_awaitable));
  if (shot->fired.load(std::memory_order_acquire)) {
    detail::LoopEvent event;
    event.kind = detail::LoopEvent::Kind::stop_fired;
    queue->channel.try_send(boost::system::error_code(), std::move(event));
  }
}

asio::awaitable<void> force_after_grace(std::shared_ptr<asio::steady_timer> timer, std::shared_ptr<LoopState> state) {
  auto [error] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
  if (!error) {
    state->force_stop();
  }
}

void start_connection(tcp::socket socket, const std::shared_ptr<LoopState>& state,
                      const std::shared_ptr<const Router>& router, Permit permit) {
  boost::system::error_code error;
  auto peer = socket.remote_endpoint(error);
  if (error) {
    return;  // the client left before we saw it; the permit goes back with `permit`
  }
  auto connection = std::make_shared<Connection>(std::move(socket), peer, state, router);
  state->add(*connection);
  auto& signal = connection->cancel_signal();
  asio::co_spawn(connection->executor(), connection->run(),
                 asio::bind_cancellation_slot(
                     signal.slot(), [state, connection, permit = std::move(permit)](std::exception_ptr) mutable {
                       state->remove(*connection);
                       permit.release();
                     }));
}

}  // namespace

void ServerControl::stop_graceful(std::optional<std::chrono::nanoseconds> timeout) const {
  detail::LoopEvent event;
  event.command = StopCommand{StopCommand::Kind::graceful, timeout};
  queue_->channel.try_send(boost::system::error_code(), std::move(event));
}

void ServerControl::stop_forced() const {
  detail::LoopEvent event;
  event.command = StopCommand{StopCommand::Kind::forced, std::nullopt};
  queue_->channel.try_send(boost::system::error_code(), std::move(event));
}

Server::Server(StoppableAcceptor acceptor, std::chrono::nanoseconds connection_idle_timeout,
               std::optional<std::uint64_t> connection_limit, ConnectionTimings timings)
    : acceptor_(std::move(acceptor)),
      connection_idle_timeout_(connection_idle_timeout),
      connection_limit_(connection_limit),
      timings_(timings),
      commands_(std::make_shared<detail::CommandQueue>(acceptor_.executor())) {
  if (connection_limit_) {
    connection_limit_ = std::clamp<std::uint64_t>(*connection_limit_, 1, max_connection_limit);
  }
}

Server::Server(Server&&) noexcept = default;
Server& Server::operator=(Server&&) noexcept = default;
Server::~Server() = default;

void Server::set_connection_executors(std::function<asio::any_io_executor()> next_executor) {
  connection_executors_ = std::move(next_executor);
}

ServerControl Server::control() const { return ServerControl(commands_); }

const tcp::endpoint& Server::local_endpoint() const noexcept { return acceptor_.local_endpoint(); }

asio::awaitable<void> Server::serve(std::shared_ptr<const Router> router) {
  const auto executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<LoopState>(
      executor, ConnectionSettings{connection_idle_timeout_, timings_.setup_limit, timings_.ping_interval,
                                   timings_.ping_timeout, timings_.head_limit});
  std::shared_ptr<ConnectionSemaphore> semaphore;
  if (connection_limit_) {
    semaphore = std::make_shared<ConnectionSemaphore>(*connection_limit_);
  }
  auto& events = commands_->channel;
  log_event(log_target, LogLevel::info, fmt::format("listening {}", endpoint_text(acceptor_.local_endpoint())));

  using Kind = detail::LoopEvent::Kind;
  // The stop signal of the acceptor arrives as an event, so the listener closes promptly in
  // whatever the loop is waiting for.
  asio::co_spawn(executor, forward_stop(acceptor_.stop().shot(), commands_), asio::detached);
  if (semaphore) {
    semaphore->on_release([queue = commands_] {
      detail::LoopEvent event;
      event.kind = Kind::permit_freed;
      queue->channel.try_send(boost::system::error_code(), std::move(event));
    });
  }

  std::optional<StopCommand> command;
  Permit permit;
  bool holding_permit = !semaphore;
  bool accept_pending = false;
  while (!command) {
    if (!holding_permit) {
      bool acquired = semaphore->try_acquire();
      if (!acquired) {
        semaphore->arm();
        acquired = semaphore->try_acquire();
      }
      if (acquired) {
        permit = Permit(semaphore);
        holding_permit = true;
      }
    }
    if (holding_permit && !accept_pending && acceptor_.is_open()) {
      accept_pending = true;
      acceptor_.listener().async_accept(
          asio::make_strand(connection_executors_ ? connection_executors_() : acceptor_.executor()),
          [queue = commands_](boost::system::error_code error, tcp::socket socket) {
            detail::LoopEvent event;
            event.kind = Kind::accepted;
            event.accept_error = error;
            event.socket.emplace(std::move(socket));
            queue->channel.try_send(boost::system::error_code(), std::move(event));
          });
    }
    auto [receive_error, event] = co_await events.async_receive(asio::as_tuple(asio::use_awaitable));
    if (receive_error) {
      break;  // cannot happen: the server holds the queue open while serving
    }
    switch (event.kind) {
      case Kind::command:
        command = event.command;
        break;
      case Kind::stop_fired:
        acceptor_.close_listener();  // a pending accept ends with operation_aborted
        break;
      case Kind::permit_freed:
        break;
      case Kind::accepted:
        accept_pending = false;
        if (!event.accept_error) {
          start_connection(std::move(*event.socket), state, router, std::move(permit));
          holding_permit = !semaphore;
        } else if (event.accept_error != asio::error::operation_aborted) {
          log_event(log_target, LogLevel::error, "accept connection failed",
                    {LogField{"error", event.accept_error.message()}});
          asio::steady_timer pause(executor, accept_error_pause);
          co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
          permit.release();
          holding_permit = !semaphore;
        }
        break;
    }
  }
  if (accept_pending && acceptor_.is_open()) {
    boost::system::error_code ignored;
    acceptor_.listener().cancel(ignored);  // the accept under way is abandoned
  }
  permit.release();
  if (semaphore) {
    semaphore->on_release(nullptr);
  }
  // Later commands are dropped: the queue is not read again.
  events.close();

  std::shared_ptr<asio::steady_timer> grace_timer;
  if (command->kind == StopCommand::Kind::forced) {
    log_event(log_target, LogLevel::info, "force stop server");
    state->force_stop();
  } else if (command->timeout) {
    state->begin_graceful();
    log_event(log_target, LogLevel::info, "initiate graceful stop server",
              {LogField{"timeout_in_seconds", std::chrono::duration<double>(*command->timeout).count()}});
    grace_timer = std::make_shared<asio::steady_timer>(asio::make_strand(executor), *command->timeout);
    asio::co_spawn(grace_timer->get_executor(), force_after_grace(grace_timer, state), asio::detached);
  } else {
    state->begin_graceful();
    log_event(log_target, LogLevel::info, "initiate graceful stop server");
  }

  bool announced = false;
  while (!state->forced() && state->live() > 0) {
    if (!announced) {
      log_event(log_target, LogLevel::info, fmt::format("wait for {} connections to close.", state->live()));
      announced = true;
    }
    co_await state->wake().async_receive(asio::as_tuple(asio::use_awaitable));
  }
  if (grace_timer) {
    // Ends the grace task now instead of leaving a timer behind that keeps the runtime busy.
    asio::post(grace_timer->get_executor(), [grace_timer] { grace_timer->cancel(); });
  }
  log_event(log_target, LogLevel::info, "server stopped");
}

Server build_server(StoppableAcceptor acceptor, std::chrono::nanoseconds connection_idle_timeout,
                    std::optional<std::uint64_t> connection_limit, ConnectionTimings timings) {
  return Server(std::move(acceptor), connection_idle_timeout, connection_limit, timings);
}

}  // namespace vorel::platform::http
