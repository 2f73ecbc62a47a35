#pragma once
// Starting and retiring an application's background work.
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/serving_state.hpp"

namespace vorel::server {

/// Starts the application's change-watch service and database upkeep (none are configured yet).
void start_watch_service(const std::shared_ptr<App>& app);
/// Starts one worker per configured reaction (none are configured yet).
void start_reactions(const std::shared_ptr<App>& app);
/// Starts the upload-receipt expiry when a service keeps upload receipts (none do yet).
void start_upload_service(const std::shared_ptr<App>& app);

/// The scheduled-job worker: follows the latest job list until its cancel scope is cancelled.
[[nodiscard]] asio::awaitable<void> job_worker_loop(JobsRunnerHandle handle, std::shared_ptr<OpsState> ops);

/// Signals the application to stop and releases it on a thread of its own once nothing uses it.
void retire_application(std::shared_ptr<App> app);

/// Builds a replacement application from the running one, re-reading nothing that serving owns.
[[nodiscard]] asio::awaitable<void> reload_service(ReloadInput input, std::shared_ptr<ShutdownFlag> shutdown_flag,
                                                   std::shared_ptr<AppHolder> holder, JobsRunnerHandle jobs);

}  // namespace vorel::server
