#pragma once
// Watching over each database of an application for as long as the application runs: a database
// that is down is tried again on its back-off schedule, one that is up is examined again at the
// ping interval.
#include <chrono>
#include <cstddef>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace vorel::server {

struct App;

/// Supervises the database at `index` of the application's list until the application's stop
/// signal is true; each attempt runs as a blocking job on the request pool. Holds the application
/// until it ends.
[[nodiscard]] boost::asio::awaitable<void> database_supervision_loop(std::shared_ptr<App> app, std::size_t index);

/// Starts the application's background tasks on `executor`: one supervision loop per database, in
/// list order. Returns once they are spawned.
void start_application_tasks(const boost::asio::any_io_executor& executor, const std::shared_ptr<App>& app);

}  // namespace vorel::server
