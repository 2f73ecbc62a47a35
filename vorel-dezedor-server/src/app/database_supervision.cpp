#include "app/database_supervision.hpp"

#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <vorel/platform/cancel_scope.hpp>

#include "app/app.hpp"
#include "databases/availability.hpp"
#include "app/database_bring_up.hpp"
#include "http/blocking_job.hpp"

namespace vorel::server {
namespace {

using namespace boost::asio::experimental::awaitable_operators;

// How long to wait before the next step: until the next attempt of a down database (nothing when
// it is due), else the ping interval.
std::chrono::steady_clock::duration next_delay(const App& app, DatabaseState& database) {
  std::lock_guard lock(database.mutex);
  if (!database.down) return app.background.ping_interval;
  const auto now = std::chrono::steady_clock::now();
  return database.down->next_attempt > now ? database.down->next_attempt - now : std::chrono::steady_clock::duration::zero();
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

asio::awaitable<void> database_supervision_loop(std::shared_ptr<App> app, std::size_t index) {
  platform::WatchReceiver<bool> stop(app->background.stop_channel->signal());
  const platform::TaskLocals no_request{};
  for (;;) {
    if (stop.borrow()) co_return;
    std::shared_ptr<DatabaseState> database = app->databases[index].state;
    const auto delay = next_delay(*app, *database);
    bool elapsed = delay <= std::chrono::steady_clock::duration::zero();
    if (!elapsed) {
      const std::variant<std::monostate, bool> woken = co_await (sleep_for(delay) || stop.changed());
      elapsed = woken.index() == 0;
    }
    if (!elapsed) continue;
    // The step runs under the job's own cancel scope, which is cancelled once the job has ended
    // (running what the step left registered with it) or when this loop stops waiting for it.
    auto step = [app, index] {
      std::shared_ptr<platform::CancelScope> scope = platform::current_cancel_scope();
      if (!scope) scope = platform::CancelScope::create();
      database_supervision_step(*app, app->databases[index], *scope);
    };
    const auto ran = co_await run_blocking_scoped(no_request, std::move(step));
    // A step that ended in an exception recorded nothing; counted as a failed attempt, it waits
    // out its back-off instead of being retried at once, again and again.
    if (!ran && ran.error().kind == BlockingJobErrorKind::failed) {
      record_database_failure(*database, "the supervision step failed: " + ran.error().message);
    }
  }
}

void start_application_tasks(const boost::asio::any_io_executor& executor, const std::shared_ptr<App>& app) {
  for (std::size_t index = 0; index < app->databases.size(); ++index) {
    asio::co_spawn(executor, database_supervision_loop(app, index), asio::detached);
  }
}

}  // namespace vorel::server
